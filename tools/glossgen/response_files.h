// @file arguments: the DOS start-up replaces an argument "@name" by the
// words of the file "name" before a program runs; here the program does it.
#ifndef GLOSSGEN_RESPONSE_FILES_H
#define GLOSSGEN_RESPONSE_FILES_H

#include <string>
#include <vector>

namespace glossgen {

// The words of a response file's text: separated by white space; a part in
// double or single quotes keeps its blanks and loses its quotes.  Backslashes
// are ordinary characters (they separate directories on DOS).
std::vector<std::string> split_words(const std::string& text);

// Replaces every argument "@name" whose file can be read by the words of
// that file, expanding "@" words inside it in turn.  An argument whose file
// cannot be read stays as it is.  Returns false, with `error_arg` set to the
// argument concerned, when the files refer to each other too deeply.
bool expand_response_files(const std::vector<std::string>& args, std::vector<std::string>& out,
                           std::string& error_arg);

}  // namespace glossgen

#endif

// The preprocessor as a line source: reset, the line loop, cleanup.
#include <cstring>

#include "core/corelib.h"
#include "core/settings.h"
#include "listing/listing.h"
#include "preproc/internals.h"
#include "preproc/preproc.h"

// Every pass starts from nothing, so that all passes see the same
// expansion and the same generated names.
static void pp_reset_state() {
  contexts_clear();
  open_definition_discard();
  block_macros_clear();
  line_macros_clear(line_macro_table);
  expansion_serial = 0;
  expanded_lines = 0;
  expansion_spent = 0;
}

static void pp_reset(const char* file_name, int pass, report_fn report, evaluator_fn evaluator,
                     listing_interface* listing) {
  pp_reporter = report;
  // The frames go first: block_macros_clear leaves a macro that is still expanding to its end
  // marker, and the queued markers belong to the frames.
  include_frames_free();
  pp_reset_state();
  pp_listing = listing;
  pp_evaluator = evaluator;
  pp_pass = pass;
  // A replayed pass opens no file and starts no macro feed; just the name and line position are
  // set for messages.
  if (replay_begin(file_name, pass)) {
    mem_free(src_set_name(mem_strdup(file_name)));
    src_set_line(0);
    diag_set_note_source(replay_notes);
    return;
  }
  main_file_open(file_name);
  std_macros_start();
  source_lines_start();
  diag_set_note_source(macro_call_notes);
}

static char* preprocess_line();

static char* pp_next_line() {
  if (replay_running()) return replay_next_line();
  char* line = preprocess_line();
  replay_record(line);
  return line;
}

static char* preprocess_line() {
  // Each turn takes one line, queued lines before source lines. The turn ends with the line
  // stored, consumed or dropped, or with the text to return.
  for (;;) {
    include_frame* f = include_stack;
    if (!f) return nullptr;
    while (f->pending && f->pending->ends_macro) end_block_expansion();

    pp_token* tokens;
    if (!f->pending) {
      // Most source lines hold no directive, reference or macro: they skip
      // the token lists altogether, and the usual one is joined straight
      // from the source text (a listing needs the line as read).
      bool may_join = !open_definition && frame_emits(f) && (!f->active || f->active->busy);
      bool join_refused = false;
      if (may_join && !list_name[0])
        if (char* line = read_plain_source_line(&join_refused)) {
          set_source_line_origin();
          return line;
        }
      size_t length;
      const char* read = read_source_line(&length);
      // The end of an included file resumes the includer; null goes out once the last frame is
      // popped.
      if (!read) {
        include_leave();
        if (!include_stack) return nullptr;
        continue;
      }
      set_source_line_origin();
      const char* text = convert_line_marker(read);
      if (text != read) length = strlen(text);
      if (may_join) {
        if (!join_refused)
          if (char* line = join_plain_line(text, length)) return line;
      } else if (!open_definition && !frame_emits(f)) {
        // In a switched-off conditional branch only directives matter, and a line without '%'
        // cannot hold one, so it is dropped before tokenising.
        if (!strchr(text, '%')) continue;
      }
      tokens = tokenise_line(text);
    } else {
      pp_line* l = f->pending;
      f->pending = l->next;
      if (f->active) ++f->active->body_line_no;
      set_queued_line_origin(l->origin);
      tokens = l->tokens;
      // The tokens now belong to this loop; unhooked here, they survive line_free, which would
      // free them too.
      l->tokens = nullptr;
      line_free(l);
      if (pp_listing) {
        char* text = join_tokens(tokens, 0);
        listing_line(LIST_LEVEL_MACRO, text);
        mem_free(text);
      }
    }

    // Lines being collected keep their %1 and %%name references, which are resolved when the
    // stored body is played back.
    if (!open_definition && frame_emits(include_stack)) tokens = substitute_macro_args(tokens);
    if (run_directive(tokens)) continue;
    // Storing comes after run_directive so that the closing %endmacro or %endrep is acted on
    // instead of being collected.
    if (open_definition) {
      definition_store(tokens);
      continue;
    }
    f = include_stack;
    // After %exitrep the block's busy count is 0 but it stays active up to its end marker; its
    // remaining lines are dropped here.
    if (!frame_emits(f) || (f->active && !f->active->busy)) {
      token_list_free(tokens);
      continue;
    }
    tokens = expand_line_macros(tokens);
    // A matched call has put its body on the queue, which the next turn reads.
    if (call_block_macro(tokens)) continue;
    char* line = join_line(tokens, 1);
    token_list_free(tokens);
    return line;
  }
}

static void pp_cleanup(int pass_only) {
  if (open_definition) {
    pp_report(SEV_ERROR, "end of file while still defining macro `%s'",
              open_definition->name ? open_definition->name : "%rep");
    open_definition_discard();
  }
  include_frames_free();
  pp_reset_state();
  replay_end(pass_only);
  // Between passes the name copies and recycled records are kept; the final cleanup releases them.
  if (!pass_only) {
    diag_set_note_source(nullptr);
    origin_names_free();
    predefined_lines_free();
    lines_release();
    token_blocks_release();
    line_texts_release();
  }
}

struct preprocessor_line_source final : line_source {
  void reset(const char* file_name, int pass, report_fn report, evaluator_fn evaluator,
             listing_interface* listing) override {
    pp_reset(file_name, pass, report, evaluator, listing);
  }
  char* next_line() override { return pp_next_line(); }
  void cleanup(int pass) override { pp_cleanup(pass); }
};

line_source* preprocessor_source() {
  static preprocessor_line_source source;
  return &source;
}

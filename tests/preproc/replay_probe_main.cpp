// vekt with the final pass's replay switched on or off, telling how many
// lines it replayed: "vekt_replay_probe on|off COUNT-FILE vekt-arguments".
#include <cstdio>
#include <cstring>

#include "preproc/preproc.h"

#undef main
int vekt_main(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  pp_use_replay(strcmp(argv[1], "on") == 0);
  const char* count_file = argv[2];
  argv[2] = argv[0];
  int status = vekt_main(argc - 2, argv + 2);
  if (FILE* f = fopen(count_file, "w")) {
    fprintf(f, "%lld\n", pp_replayed_lines());
    fclose(f);
  }
  return status;
}

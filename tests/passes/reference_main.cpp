// vekt with the optimisation passes repeated over the source as the only
// way to settle labels: the reference the jump relaxation is compared with.
#include "driver/passes.h"

#undef main
int vekt_main(int argc, char** argv);

int main(int argc, char** argv) {
  pass_loop_use_reference(true);
  return vekt_main(argc, argv);
}

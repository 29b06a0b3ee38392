// State the OMF writer shares with its Borland debug format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "output/obj/omf_record.h"

struct omf_group;

struct omf_public {
  std::string name;
  uint32_t offset;
};

// A symbol the Borland debug records describe.
struct borland_local {
  const char* name;  // in the Borland state's names
  uint32_t offset;
  uint32_t type;
};

struct omf_segment {
  int32_t segment = 0;
  int index = 0;
  omf_group* group = nullptr;
  uint32_t position = 0;
  int32_t align = 1;  // or ABS_FRAME_BIT + frame for an absolute segment
  int combine = 2;
  int use32 = 0;
  std::vector<omf_public> publics;
  std::vector<borland_local> locals;
  std::string name;
  std::string class_name;
  std::string overlay;
  bool has_class = false;
  bool has_overlay = false;
  omf_record* data = nullptr;
  // LNAMES indices, set while the file is written.
  int name_index = 0, class_index = 0, overlay_index = 0;
};

struct omf_group {
  std::string name;
  int32_t segment = 0;
  int index = 0;
  std::vector<int> resolved;          // OMF segment indices
  std::vector<std::string> pending;   // segments not declared yet
  int name_index = 0;
};

// Lookups for the debug format.
omf_segment* obj_segment_of(int32_t segment);
// Creates "__VEKTDEFSEG" when no segment exists yet; the panic follows when
// it does not get the segment number asked for.
void obj_make_default_segment(int32_t segment);
bool obj_any_segment();
bool obj_awaiting_name();
report_fn obj_report();
// Refuses (with an error) a name that the one-byte length of an OMF name
// cannot count; true when the name fits.
bool obj_check_name(const char* name);

// The Borland debug records, written by fmt_finish at their places in the
// file, and the reset of the debug state.
void borland_write_types();
void borland_write_lines();
// entry: the entry point's segment, or null when there is none.
void borland_write_symbols(const std::vector<omf_segment*>& segments,
                           const omf_segment* entry, uint32_t entry_offset);
void borland_clear();

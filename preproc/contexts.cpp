// The context stack (%push, %pop, %repl) and the lookup of the context a
// %$ name addresses.
#include <cstring>

#include "core/corelib.h"
#include "preproc/internals.h"

// Keeps the contexts in a linked list with the innermost first. Pushing, popping and clearing
// change the list and context_depth together, so the depth equals the list length. Each context
// owns its name and local macros, which are freed with it. find_context turns the dollars of a
// name into steps along this list.
pp_context* context_stack = nullptr;
int context_depth = 0;
unsigned long expansion_serial = 0;

static bool holds_exact(pp_context* ctx, const char* name) {
  const char* key = macro_key(name);
  for (line_macro* m = chain_find(ctx->local_macros, key); m; m = m->next) {
    const char* own = macro_key(m->name);
    if (m->case_sensitive ? strcmp(own, key) == 0 : str_icmp(own, key) == 0) return true;
  }
  return false;
}

// The first dollar means the top context and each further one goes a level out: `%$$x` counts 2
// dollars and takes one step. With `search` the walk continues outward from there until a context
// holds the macro, and null then means not found, with nothing reported.
pp_context* find_context(const char* name, bool search) {
  if (!name || name[0] != '%' || name[1] != '$') return nullptr;
  if (!context_stack) {
    pp_report(SEV_ERROR, "`%s': context stack is empty", name);
    return nullptr;
  }
  int dollars = 0;
  for (const char* p = name + 1; *p == '$'; ++p) ++dollars;
  pp_context* ctx = context_stack;
  for (int i = dollars - 1; ctx && i > 0; --i) ctx = ctx->next;
  if (!ctx) {
    pp_report(SEV_ERROR, "`%s': context stack is only %d level%s deep", name, context_depth,
              context_depth == 1 ? "" : "s");
    return nullptr;
  }
  if (!search) return ctx;
  for (; ctx; ctx = ctx->next)
    if (holds_exact(ctx, name)) return ctx;
  return nullptr;
}

// The caller must have unlinked ctx first, or context_stack would still point at freed memory.
static void context_free(pp_context* ctx) {
  line_macros_clear(ctx->local_macros);
  mem_free(ctx->name);
  delete ctx;
}

void contexts_clear() {
  while (context_stack) {
    pp_context* ctx = context_stack;
    context_stack = ctx->next;
    context_free(ctx);
  }
  context_depth = 0;
}

// The identifier operand of %push and %repl, or null after an error.
static pp_token* context_identifier(pp_token* word, const char* directive) {
  pp_token* t = skip_one_blank(word->next);
  if (t) t = expand_name_run(t);
  if (!t || t->kind != PT_NAME) {
    pp_report(SEV_ERROR, "`%s' expects a context identifier", directive);
    return nullptr;
  }
  if (t->next) pp_report(SEV_WARNING, "trailing garbage after `%s' ignored", directive);
  return t;
}

void do_push(pp_token* word) {
  pp_token* t = context_identifier(word, "%push");
  if (!t) return;
  auto* ctx = new pp_context;
  ctx->next = context_stack;
  ctx->name = mem_strdup(t->text);
  // Each push takes a new number, so pushing the same name again after a %pop yields a context
  // with a different serial.
  ctx->serial = expansion_serial++;
  context_stack = ctx;
  ++context_depth;
}

void do_pop(pp_token* word) {
  if (word->next) pp_report(SEV_WARNING, "trailing garbage after `%%pop' ignored");
  if (!context_stack) {
    pp_report(SEV_ERROR, "`%%pop': context stack is already empty");
    return;
  }
  pp_context* ctx = context_stack;
  context_stack = ctx->next;
  --context_depth;
  context_free(ctx);
}

void do_repl(pp_token* word) {
  pp_token* t = context_identifier(word, "%repl");
  if (!t) return;
  if (!context_stack) {
    pp_report(SEV_ERROR, "`%%repl': context stack is empty");
    return;
  }
  // Only the name changes; the serial, the local macros and the depth carry over, unlike a %pop
  // followed by a %push.
  mem_free(context_stack->name);
  context_stack->name = mem_strdup(t->text);
}

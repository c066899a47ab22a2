// What super_resolve() hands to the block solvers for one run.
#ifndef TARVEK_BLOCK_CONTEXT_H_
#define TARVEK_BLOCK_CONTEXT_H_

namespace super_resolution_details {

struct display_progress_info;

// Lives in super_resolve()'s frame for the whole call; does not own the
// progress state.
struct block_solve_context {
  // The smallest value of the shifted data.
  double data_floor;
  display_progress_info* progress_info;
};

}  // namespace super_resolution_details

#endif  // TARVEK_BLOCK_CONTEXT_H_

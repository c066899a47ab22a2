// tarvek: super-resolution of multispectral images guided by a finer image.
//
// super_resolve() takes a low-resolution image and a guide exactly two or
// three times its width and height, and returns an image at the guide's size
// with the low image's depth (time instances) and bands. Every f x f group of
// the result averages back to the low-resolution pixel it came from.
#ifndef TARVEK_H_
#define TARVEK_H_

#include <functional>
#include <stdexcept>
#include <string>

#ifndef cimg_display
#define cimg_display 0
#endif
// Keeps CImg from opening OpenMP regions of its own: the engine's threads
// belong to its block loop.
#ifndef cimg_openmp_sizefactor
#define cimg_openmp_sizefactor 1e15
#endif
#include <CImg.h>

#if defined(_WIN32)
#define TARVEK_EXPORT __declspec(dllexport)
#else
#define TARVEK_EXPORT __attribute__((visibility("default")))
#endif

namespace super_resolution_details {
struct block_solve_context;
}

// The configuration of one run. A default-constructed record holds the
// defaults; super_resolve() takes it by value and never writes the caller's.
struct super_resolve_options {
  // Called with a whole percentage and the seconds elapsed; true goes on,
  // false cancels. Empty turns reporting off. Called only on the thread that
  // called super_resolve(), first with (0, 0.0), whose answer is ignored, and
  // then once for each whole percentage reached, in increasing order. The
  // last one is 100 or more: a solve that ends at its starting point counts
  // one unit over its share, so with max_iterations 0 the reports can reach
  // 200.
  //
  // Reports need the calling thread to be OpenMP thread 0. Called from
  // another thread of the caller's own parallel region, a run without a grid
  // reports (0, 0.0) alone and cannot be cancelled, and a grid run reports
  // only the units its blocks count, not those the end of the run adds.
  //
  // With throw_on_error false, a stop answer is a quiet stop (see
  // super_resolve()): one followed by go-on cuts the solve in progress short,
  // and a second one in a row stops the run.
  std::function<bool(int, double)> progress_callback;
  // Thread count of the run; 0 or less means the OpenMP maximum. On one
  // block the count goes to the solver library as it is. On a grid of
  // blocks the grid is chosen from the count as it is, but the team that
  // solves it has no more threads than the grid has blocks, nor than the
  // runtime can surely start: 4 per processor, at least 64, at most
  // OMP_THREAD_LIMIT. A grid run leaves the calling thread's OpenMP default
  // thread count at the count, or at that bound when the count exceeds it.
  // On one block with a count above 1 the solver library's threads make the
  // result differ from run to run.
  int num_threads = -1;
  // Iteration limit of every solve. A negative value is treated as 0.
  int max_iterations = 30;
  // Function and parameter tolerance of every solve.
  double tolerance = 0.0001;
  // The solver library's inner iterations. Results are then not reproducible
  // bit for bit from run to run, on one block or on a grid: the library
  // orders the inner iterations by the memory addresses of the parameter
  // blocks.
  bool use_inner_iterations = false;
  // Verbose block solvers: stage messages and solver reports on stdout.
  bool debug_progress = false;
  // Wanted block edge in low-resolution pixels; 0 or less means one block.
  int block_size_hint = 30;
  // Blocks along x and y when greater than 0, else chosen from the threads;
  // read only when there is a grid (two threads or more and a positive
  // block_size_hint). A grid has at most one block per low-resolution column
  // and row: more blocks along an axis than that are solved, with the same
  // result, as one block per column or row.
  int nbx = 0;
  int nby = 0;
  // true: the refusals of input listed at super_resolve() (a size mismatch,
  // no finite value, a value beyond 1e306 in magnitude, no value of
  // magnitude 1e-300 or more) and a cancellation raise
  // super_resolution_exception; false: an empty image or a quiet stop.
  bool throw_on_error = true;
  // Caller memory that receives the result (high width x high height x low
  // depth x low bands doubles, x fastest, then y, depth, band), or null. Not
  // written when block_mode 1 solves the image as one block: that result is
  // in memory of its own.
  double* output_data = nullptr;
  // Set by super_resolve() for its block solvers; callers leave it null.
  super_resolution_details::block_solve_context* block_context = nullptr;
  // 1 and above select reduced block pipelines (1: ratio transfer only);
  // 0 and negative values run the full one.
  int block_mode = 0;
};

// The engine's only exception; what() is the message that reaches Java.
class TARVEK_EXPORT super_resolution_exception : public std::logic_error {
 public:
  explicit super_resolution_exception(const std::string& message)
      : std::logic_error(message) {}
};

// Super-resolves `low` guided by `high`. Returns (high width, high height,
// low depth, low bands), built over options.output_data when that is set
// (except when block_mode 1 solves it as one block), or an empty image after
// a quiet failure (throw_on_error false): a refused input (below), or a quiet
// stop. Raises super_resolution_exception on a
// size mismatch or a cancellation.
//
// A quiet stop: with throw_on_error false a stop answer raises nothing. It
// ends the solve in progress on the calling thread early, keeping its
// estimate, and the refused percentage is offered again at the next report,
// at once when it was the run's last. One stop answer followed by go-on never
// stops the run: the result is whole, and differs from that of an
// uninterrupted run only by the solve cut short. A second stop answer in a row stops the run wherever it
// falls: the callback is not called again, no further block starts, blocks
// on other threads end at their next solver iteration, and an empty image is
// returned; options.output_data may hold partial values. This holds on one
// block and on any grid, wherever the calling thread is, and also for input
// whose values are all equal.
//
// Units: input whose largest finite magnitude lies outside [2^-4, 2^54),
// about 0.06 to 1.8e16, is solved scaled by one power of two, so that its fit
// does not depend on the data's units, and the result is scaled back. Powers
// of two are exact: two scalings of one scene by powers of two outside that
// band give results that are the same multiples of each other, bit for bit
// (except where a value falls into the subnormal range). Input inside it is
// solved as it is.
//
// Missing data: every non-finite input value, NaN, +infinity or -infinity,
// in either image, is missing, and an infinity is handled exactly as a NaN in
// its place (the result is the same, bit for bit). The value range and the
// shift into positive values are taken over the finite values only. A block
// whose guide holds a missing value is left unfitted: it keeps its starting
// weights. A missing low-resolution value makes its output group NaN. When
// all finite values are equal, every output is that value.
//
// Also raises super_resolution_exception (or, with throw_on_error false,
// returns an empty image), before any progress report, when neither image
// holds a finite value, or when not all finite values are equal and either
// one of them exceeds 1e306 in magnitude or none reaches 1e-300: beyond the
// first, the shift into positive values and the sums over them overflow;
// below the second, the floor the data are held at underflows and groups
// come out NaN. Two empty images raise the image library's exception.
TARVEK_EXPORT cimg_library::CImg<double> super_resolve(
    const cimg_library::CImg<double>& low,
    const cimg_library::CImg<double>& high, super_resolve_options options);

#endif  // TARVEK_H_

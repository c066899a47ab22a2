// Writes the inputs, options and native results of a few small
// super-resolutions, so that the Java tests can check that resolve() gives
// what super_resolve() gives. One file per case, native byte order:
// six int32 sizes (low width, height, bands; high width, height, bands), five
// int32 options (num_threads, max_iterations, block_size_hint, nbx, nby), the
// float64 tolerance, then the low, high and result values in band-planar
// order.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

struct reference_case {
  const char* name;
  int low_width, low_height, factor, guide_bands, low_bands;
  int num_threads, block_size_hint;
};

// Every case's solves run single-threaded (one thread, or one thread per
// block), so its result does not depend on scheduling.
const reference_case cases[] = {
    {"x2_blocks", 12, 10, 2, 4, 2, 2, 5},
    {"x3_single_block", 8, 7, 3, 3, 1, 1, 30},
};

void write_int(std::ofstream& out, int value) {
  const std::int32_t v = value;
  out.write(reinterpret_cast<const char*>(&v), sizeof v);
}

void write_values(std::ofstream& out, const cimg_library::CImg<double>& image) {
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size() * sizeof(double)));
}

void write_case(const reference_case& c, const std::string& directory) {
  const synthetic_scene scene = make_synthetic_scene(
      c.low_width, c.low_height, c.factor, c.guide_bands, c.low_bands);
  super_resolve_options options;
  options.num_threads = c.num_threads;
  options.block_size_hint = c.block_size_hint;
  const cimg_library::CImg<double> result = super_resolve(scene.low, scene.guide, options);

  std::ofstream out(directory + "/" + c.name + ".bin", std::ios::binary);
  for (const cimg_library::CImg<double>* image : {&scene.low, &scene.guide}) {
    write_int(out, image->width());
    write_int(out, image->height());
    write_int(out, image->spectrum());
  }
  write_int(out, options.num_threads);
  write_int(out, options.max_iterations);
  write_int(out, options.block_size_hint);
  write_int(out, options.nbx);
  write_int(out, options.nby);
  out.write(reinterpret_cast<const char*>(&options.tolerance), sizeof options.tolerance);
  write_values(out, scene.low);
  write_values(out, scene.guide);
  write_values(out, result);
  if (!out) throw std::runtime_error("cannot write " + directory + "/" + c.name + ".bin");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " output-directory\n";
    return 2;
  }
  try {
    for (const reference_case& c : cases) write_case(c, argv[1]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}

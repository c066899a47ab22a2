// Writes the results of the reference cases into a directory, one file of
// raw native-order doubles per case. Run it only when a change is meant to
// alter results; every other change must leave these files as they are.
#include <fstream>
#include <iostream>

#include "reference_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIRECTORY\n";
    return 2;
  }
  for (const reference_case& c : reference_cases()) {
    const reference_inputs in = make_reference_inputs(c);
    const cimg_library::CImg<double> result =
        super_resolve(in.low, in.high, in.options);
    std::ofstream out(reference_output_path(argv[1], c), std::ios::binary);
    out.write(reinterpret_cast<const char*>(result.data()),
              static_cast<std::streamsize>(result.size() * sizeof(double)));
    if (!out) {
      std::cerr << "cannot write " << reference_output_path(argv[1], c) << "\n";
      return 1;
    }
    std::cout << c.name << ": " << result.size() << " values\n";
  }
  return 0;
}

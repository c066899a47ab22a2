// Every reference case gives, byte for byte, the result kept in
// tests/reference_outputs. Speed work and fixes for unusual inputs must not
// move a single bit of an ordinary result.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "reference_cases.h"

namespace {

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Where two results differ: how many values, and the first of them.
std::string describe_difference(const cimg_library::CImg<double>& result,
                                const std::vector<char>& expected) {
  std::ostringstream text;
  const std::size_t values = expected.size() / sizeof(double);
  std::size_t differing = 0, first = values;
  double first_expected = 0, first_actual = 0;
  for (std::size_t i = 0; i < values && i < result.size(); ++i) {
    double e;
    std::memcpy(&e, expected.data() + i * sizeof(double), sizeof e);
    if (std::memcmp(&e, result.data() + i, sizeof e) != 0) {
      if (differing++ == 0) {
        first = i;
        first_expected = e;
        first_actual = result[i];
      }
    }
  }
  text.precision(17);
  text << differing << " of " << values << " values differ";
  if (differing > 0) {
    text << "; first at " << first << ": expected " << first_expected
         << ", got " << first_actual;
  }
  return text.str();
}

class ResultBits : public ::testing::TestWithParam<reference_case> {
 protected:
  void SetUp() override { saved_threads_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

 private:
  int saved_threads_ = 1;
};

TEST_P(ResultBits, EqualKeptResult) {
  const reference_case& c = GetParam();
  const reference_inputs in = make_reference_inputs(c);
  const cimg_library::CImg<double> result =
      super_resolve(in.low, in.high, in.options);
  ASSERT_EQ(result.width(), c.factor * c.low_width);
  ASSERT_EQ(result.height(), c.factor * c.low_height);
  ASSERT_EQ(result.depth(), c.low_depth);
  ASSERT_EQ(result.spectrum(), c.low_bands);

  const std::vector<char> expected =
      read_file(reference_output_path(TARVEK_REFERENCE_DIR, c));
  ASSERT_EQ(expected.size(), result.size() * sizeof(double))
      << "missing or wrong-sized " << reference_output_path(TARVEK_REFERENCE_DIR, c);
  EXPECT_EQ(std::memcmp(expected.data(), result.data(), expected.size()), 0)
      << describe_difference(result, expected);
}

// The same inputs with a progress callback that always goes on: reporting
// must not change what is computed. The grid cases, where the threads share
// the progress state, and one single block per factor.
class ResultBitsWhileReporting : public ResultBits {};

TEST_P(ResultBitsWhileReporting, EqualKeptResult) {
  const reference_case& c = GetParam();
  reference_inputs in = make_reference_inputs(c);
  int reports = 0;
  in.options.progress_callback = [&reports](int, double) {
    ++reports;
    return true;
  };
  const cimg_library::CImg<double> result =
      super_resolve(in.low, in.high, in.options);
  const std::vector<char> expected =
      read_file(reference_output_path(TARVEK_REFERENCE_DIR, c));
  ASSERT_EQ(expected.size(), result.size() * sizeof(double));
  EXPECT_EQ(std::memcmp(expected.data(), result.data(), expected.size()), 0)
      << describe_difference(result, expected);
  EXPECT_GE(reports, 101);
}

std::string case_name(const ::testing::TestParamInfo<reference_case>& info) {
  return info.param.name;
}

std::vector<reference_case> reporting_cases() {
  std::vector<reference_case> cases;
  for (const reference_case& c : reference_cases()) {
    const std::string name = c.name;
    if (c.grid || name == "x2_four_bands" || name == "x3_three_bands") {
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(, ResultBits, ::testing::ValuesIn(reference_cases()),
                         case_name);
INSTANTIATE_TEST_SUITE_P(, ResultBitsWhileReporting,
                         ::testing::ValuesIn(reporting_cases()), case_name);

}  // namespace

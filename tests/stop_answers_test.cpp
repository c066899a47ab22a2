// Stop answers with throwing off: one stop answer followed by go-on never
// stops a run, and a second one in a row always does, wherever it falls: in
// a solve, at a solve's end, while the calling thread has no block, in the
// final count-up or above 100 %. The same on one block and on grids, in
// every repeat; only order, counts and the result's shape and group means
// are checked, since which thread solves what, and when, is up to the
// machine.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

using cimg_library::CImg;

struct run_case {
  const char* name;
  int threads, nbx, nby;
  bool nan_guide;  // a missing guide value in the first block only
  int repeats;
};

// The first block is the calling thread's, as a rule: with a missing guide
// value there it ends at once, and the calling thread reports for the others.
const run_case kRuns[] = {
    {"one block on one thread", 1, 0, 0, false, 1},
    {"one block on one thread, missing guide value", 1, 0, 0, true, 1},
    {"one block on four threads", 4, 0, 0, false, 2},
    {"one block on four threads, missing guide value", 4, 0, 0, true, 2},
    {"two blocks on two threads", 2, 2, 1, false, 3},
    {"two blocks on two threads, missing guide value", 2, 2, 1, true, 3},
    {"six blocks on three threads", 3, 3, 2, false, 3},
    {"six blocks on three threads, missing guide value", 3, 3, 2, true, 3},
    {"four blocks on eight threads", 8, 2, 2, false, 3},
    {"four blocks on eight threads, missing guide value", 8, 2, 2, true, 3},
};

// For test names and messages.
void PrintTo(const run_case& run, std::ostream* out) { *out << run.name; }

std::string run_name(const ::testing::TestParamInfo<run_case>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

// How the callback answers the offers of one percentage and the ones after.
enum class answers {
  stop_from,    // stop from p on
  stop_once,    // stop at the first offer of p only
  stop_twice,   // stop at the first two offers of p
  stop_and_go,  // from p on, stop at each percentage's first offer only
};

const char* answers_name(answers a) {
  switch (a) {
    case answers::stop_from: return "stop from";
    case answers::stop_once: return "stop once at";
    case answers::stop_twice: return "stop twice at";
    case answers::stop_and_go: return "stop and go in turn from";
  }
  return "";
}

bool stops_the_run(answers a) {
  return a == answers::stop_from || a == answers::stop_twice;
}

// Records every call and answers as told.
struct answering_callback {
  answers kind;
  int p;
  std::thread::id caller = std::this_thread::get_id();
  std::vector<int> percents;
  int offers_of_current = 0;
  int stops_in_a_row = 0;
  int calls_after_second_stop = 0;
  bool elsewhere = false;

  bool answer(int percent) {
    if (stops_in_a_row >= 2) ++calls_after_second_stop;
    if (std::this_thread::get_id() != caller) elsewhere = true;
    offers_of_current =
        !percents.empty() && percents.back() == percent ? offers_of_current + 1 : 1;
    percents.push_back(percent);
    bool go_on = true;
    if (percent >= p) {
      switch (kind) {
        case answers::stop_from: go_on = false; break;
        case answers::stop_once: go_on = percent != p || offers_of_current > 1; break;
        case answers::stop_twice: go_on = percent != p || offers_of_current > 2; break;
        case answers::stop_and_go: go_on = offers_of_current > 1; break;
      }
    }
    stops_in_a_row = go_on ? 0 : stops_in_a_row + 1;
    return go_on;
  }
};

class StopAnswers : public ::testing::TestWithParam<run_case> {
 protected:
  StopAnswers() : scene(make_synthetic_scene(8, 6, 2, 3, 2)) {
    if (GetParam().nan_guide) {
      scene.guide(1, 1, 0, 1) = std::numeric_limits<double>::quiet_NaN();
    }
  }
  void SetUp() override { saved_threads_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

  super_resolve_options options_for(answering_callback& callback,
                                    int max_iterations) const {
    const run_case& run = GetParam();
    super_resolve_options options;
    options.throw_on_error = false;
    options.max_iterations = max_iterations;
    options.num_threads = run.threads;
    options.nbx = run.nbx;
    options.nby = run.nby;
    if (run.nbx == 0) options.block_size_hint = 0;  // one block, many threads
    options.progress_callback = [&callback](int percent, double) {
      return callback.answer(percent);
    };
    return options;
  }

  // Every group whose guide pixels are finite averages back to its low pixel.
  void expect_whole(const CImg<double>& result, const std::string& name) const {
    ASSERT_EQ(result.width(), scene.guide.width()) << name;
    ASSERT_EQ(result.height(), scene.guide.height()) << name;
    ASSERT_EQ(result.depth(), 1) << name;
    ASSERT_EQ(result.spectrum(), scene.low.spectrum()) << name;
    int unequal = 0;
    cimg_forXYC(scene.low, x, y, c) {
      bool finite_guide = true;
      double sum = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          cimg_forC(scene.guide, b) {
            finite_guide = finite_guide && std::isfinite(scene.guide(2 * x + dx, 2 * y + dy, 0, b));
          }
          sum += result(2 * x + dx, 2 * y + dy, 0, c);
        }
      }
      const double low = scene.low(x, y, 0, c);
      if (finite_guide && !(std::fabs(sum / 4 - low) <= 1e-9 * low)) ++unequal;
    }
    EXPECT_EQ(unequal, 0) << name;
  }

  void run_answers(answers kind, const std::vector<int>& ps,
                   int max_iterations = 10) {
    const run_case& run = GetParam();
    for (const int p : ps) {
      for (int repeat = 0; repeat < run.repeats; ++repeat) {
        const std::string name = std::string(answers_name(kind)) + " " +
                                 std::to_string(p) + ", repeat " + std::to_string(repeat);
        answering_callback callback{kind, p};
        const CImg<double> result =
            super_resolve(scene.low, scene.guide, options_for(callback, max_iterations));
        if (stops_the_run(kind)) {
          EXPECT_TRUE(result.is_empty()) << name;
        } else {
          expect_whole(result, name);
        }
        EXPECT_EQ(callback.calls_after_second_stop, 0) << name;
        EXPECT_FALSE(callback.elsewhere) << name;
        ASSERT_FALSE(callback.percents.empty()) << name;
        EXPECT_EQ(callback.percents.front(), 0) << name;
        for (std::size_t n = 1; n < callback.percents.size(); ++n) {
          EXPECT_LE(callback.percents[n - 1], callback.percents[n]) << name;
        }
        if (stops_the_run(kind)) {
          EXPECT_EQ(callback.percents.back(), p) << name;
        } else {
          EXPECT_GE(callback.percents.back(), std::max(p, 100)) << name;
        }
      }
    }
  }

  synthetic_scene scene;

 private:
  int saved_threads_ = 1;
};

const std::vector<int> kAcrossTheRun = {1, 5, 30, 60, 97, 98, 99, 100};

TEST_P(StopAnswers, StopFromAPercentageOnStopsTheRun) {
  run_answers(answers::stop_from, kAcrossTheRun);
}

TEST_P(StopAnswers, TwoStopAnswersAtOnePercentageStopTheRun) {
  run_answers(answers::stop_twice, kAcrossTheRun);
}

TEST_P(StopAnswers, OneStopAnswerFollowedByGoOnLeavesTheResultWhole) {
  run_answers(answers::stop_once, kAcrossTheRun);
}

TEST_P(StopAnswers, StopAndGoInTurnLeavesTheResultWhole) {
  run_answers(answers::stop_and_go, {1, 60, 99, 100});
}

// Without iterations every solve counts one unit over its share, so the
// reports go on past 100; the last of them is offered again at once.
TEST_P(StopAnswers, AboveAHundredAndAtTheLastReportTheRuleHoldsToo) {
  answering_callback go_on{answers::stop_from, std::numeric_limits<int>::max()};
  super_resolve(scene.low, scene.guide, options_for(go_on, 0));
  const int last = go_on.percents.back();
  ASSERT_GE(last, 100);
  std::vector<int> ps = {last};
  if (last > 101) ps.insert(ps.begin(), (100 + last) / 2);
  for (const answers kind : {answers::stop_from, answers::stop_twice,
                             answers::stop_once, answers::stop_and_go}) {
    run_answers(kind, ps, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(, StopAnswers, ::testing::ValuesIn(kRuns), run_name);

}  // namespace

// Times super_resolve on built-in synthetic scenes and prints one row per
// factor, low-resolution size and thread count.
//
// Every case runs in a child process of its own, so its peak resident memory
// is its own and not the largest of the cases before it. All thread counts of
// a scene solve the same block grid (the one the engine picks for all cores),
// so the speed-up compares equal work.
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "block_grid.h"
#include "synthetic_scene.h"
#include "tarvek.h"

namespace {

using super_resolution_details::block_grid;

constexpr int kBlockSizeHint = 30;  // the engine's default

struct bench_settings {
  std::vector<int> factors{2, 3};
  std::vector<int> sizes{30, 100, 200, 300};
  std::vector<int> threads;  // {1, all cores} unless given
  bool ratio_transfer_only = false;
  bool single_block_row = false;
  bool grid_rows = true;
  bool machine_ceiling = true;
  int repeat = 1;
};

struct bench_case {
  int factor;
  int size;
  int threads;
  // num_threads 1 as a caller would pass it: the engine then solves the
  // whole image as one block instead of the grid.
  bool whole_image;
  block_grid grid;
};

// What a child sends back through its pipe: plain bytes.
struct case_outcome {
  bool ok;
  double seconds;      // the best repeat
  double cpu_seconds;  // of that repeat, all threads together
  long resident_kib;   // just before the first call, the scene built
  char message[240];
};

struct case_result {
  case_outcome outcome;
  long peak_kib;
  double load;
};

// ---------------------------------------------------------------- the child

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double seconds_of(const timeval& t) { return t.tv_sec + 1e-6 * t.tv_usec; }

double cpu_seconds_so_far() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

super_resolve_options options_for(const bench_case& c,
                                  const bench_settings& settings) {
  super_resolve_options options;
  options.block_mode = settings.ratio_transfer_only ? 1 : 0;
  if (c.whole_image) {
    options.num_threads = 1;
    return options;
  }
  options.nbx = c.grid.nbx;
  options.nby = c.grid.nby;
  // Asking for one thread would give a single whole-image block, so the
  // one-thread run asks for two and the runtime grants one (see run_case).
  options.num_threads = std::max(c.threads, 2);
  return options;
}

void run_case(const bench_case& c, const bench_settings& settings,
              case_outcome& out) {
  const synthetic_scene scene = make_synthetic_scene(c.size, c.size, c.factor);
  const super_resolve_options options = options_for(c, settings);
  // No parallel region may be active: the grid then runs on one thread.
  if (c.threads == 1 && !c.whole_image) omp_set_max_active_levels(0);
  out.resident_kib = resident_kib();
  out.seconds = std::numeric_limits<double>::infinity();
  for (int r = 0; r < settings.repeat; ++r) {
    const double cpu_start = cpu_seconds_so_far();
    const auto start = std::chrono::steady_clock::now();
    const cimg_library::CImg<double> result =
        super_resolve(scene.low, scene.guide, options);
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    const double cpu = cpu_seconds_so_far() - cpu_start;
    if (elapsed.count() < out.seconds) {
      out.seconds = elapsed.count();
      out.cpu_seconds = cpu;
    }
  }
  out.ok = true;
}

case_outcome measure_case(const bench_case& c, const bench_settings& settings) {
  case_outcome out{};
  try {
    run_case(c, settings, out);
  } catch (const std::exception& e) {
    out.ok = false;
    std::snprintf(out.message, sizeof out.message, "%s", e.what());
  } catch (...) {
    out.ok = false;
    std::snprintf(out.message, sizeof out.message, "unknown exception");
  }
  return out;
}

// --------------------------------------------------------------- the parent

double load_average() {
  double one_minute = 0.0;
  std::ifstream("/proc/loadavg") >> one_minute;
  return one_minute;
}

std::string load_averages() {
  std::string line;
  std::getline(std::ifstream("/proc/loadavg"), line);
  std::istringstream fields(line);
  std::string one, five, fifteen;
  fields >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

bool write_all(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void describe_lost_child(int status, case_outcome& out) {
  out.ok = false;
  if (WIFSIGNALED(status)) {
    std::snprintf(out.message, sizeof out.message, "killed by signal %d",
                  WTERMSIG(status));
  } else {
    std::snprintf(out.message, sizeof out.message, "child exited with %d",
                  WEXITSTATUS(status));
  }
}

// Runs `work` in a child process and hands back the plain-data value it
// returned; false when the child died before delivering it. The parent never
// opens an OpenMP region, so no child inherits a thread pool half-way.
template <typename Outcome, typename Work>
bool run_forked(Work work, Outcome& outcome, rusage& usage, int& status) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    close(fds[0]);
    const Outcome produced = work();
    _exit(write_all(fds[1], &produced, sizeof produced) ? 0 : 1);
  }
  close(fds[1]);
  const bool received = read_all(fds[0], &outcome, sizeof outcome);
  close(fds[0]);
  wait4(pid, &status, 0, &usage);
  return received;
}

case_result run_in_child(const bench_case& c, const bench_settings& settings) {
  case_result result{};
  result.load = load_average();
  rusage usage{};
  int status = 0;
  const bool received = run_forked(
      [&] { return measure_case(c, settings); }, result.outcome, usage, status);
  result.peak_kib = usage.ru_maxrss;
  if (!received) describe_lost_child(status, result.outcome);
  return result;
}

// Seconds of a loop of pure arithmetic on `threads` threads: no memory
// traffic, no allocation, no imbalance, so its speed-up is what the machine
// itself allows at that moment.
double compute_loop_seconds(int threads) {
  const long steps = 200000000;
  double sum = 0.0;
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for num_threads(threads) reduction(+ : sum) \
    schedule(dynamic, 1 << 16)
  for (long i = 0; i < steps; ++i) sum += std::log(1.0 + 1e-9 * i);
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  volatile double keep = sum;
  (void)keep;
  return elapsed.count();
}

double compute_loop_in_child(int threads) {
  double seconds = 0.0;
  rusage usage{};
  int status = 0;
  if (!run_forked([&] { return compute_loop_seconds(threads); }, seconds,
                  usage, status)) {
    return 0.0;
  }
  return seconds;
}

// The parallel efficiency the arithmetic loop reaches on `threads` threads
// right now: the ceiling that the machine, with the cores it shares with
// other work, sets for the engine's. 0 when unknown.
double machine_efficiency(int threads) {
  const double one_thread = compute_loop_in_child(1);
  const double seconds = compute_loop_in_child(threads);
  if (one_thread <= 0.0 || seconds <= 0.0) return 0.0;
  return one_thread / seconds / threads;
}

// ------------------------------------------------------------------- table

void print_header(const bench_settings& settings, int cores) {
  std::printf("tarvek benchmark: %s pipeline, %d cores, block_size_hint %d, "
              "max_iterations %d, best of %d\n",
              settings.ratio_transfer_only ? "ratio-transfer-only (block_mode 1)"
                                           : "full (block_mode 0)",
              cores, kBlockSizeHint, super_resolve_options().max_iterations,
              settings.repeat);
  std::printf("guide 4 bands, low 2 bands; load average at start: %s\n",
              load_averages().c_str());
  std::printf(
      "grid: the engine's choice for %d threads, forced for every row of a "
      "scene; threads 1 runs it on one thread\n"
      "\"1 whole\": num_threads 1, where the engine solves one whole-image "
      "block\n"
      "busy: CPU seconds of the call / (seconds x threads); call MiB: peak "
      "above the resident size before the call\n"
      "machine: efficiency of a loop of pure arithmetic on as many threads, "
      "run right after the row (the machine's own ceiling)\n\n",
      cores);
  std::printf(
      "%-6s %-9s %-8s %-7s %6s %10s %11s %8s %6s %7s %5s %8s %8s %5s\n",
      "factor", "low", "threads", "grid", "blocks", "seconds", "low px/s",
      "speed-up", "effic", "machine", "busy", "peak MiB", "call MiB", "load");
}

void print_row(const bench_case& c, const case_result& r,
               double one_thread_seconds, double machine) {
  const std::string low = std::to_string(c.size) + "x" + std::to_string(c.size);
  const std::string threads =
      c.whole_image ? "1 whole" : std::to_string(c.threads);
  const std::string grid =
      std::to_string(c.grid.nbx) + "x" + std::to_string(c.grid.nby);
  const long blocks = static_cast<long>(c.grid.nbx) * c.grid.nby;
  std::printf("%-6d %-9s %-8s %-7s %6ld ", c.factor, low.c_str(),
              threads.c_str(), grid.c_str(), blocks);
  const case_outcome& o = r.outcome;
  if (!o.ok) {
    std::printf("failed: %s\n", o.message);
    return;
  }
  const double pixels = static_cast<double>(c.size) * c.size;
  std::printf("%10.4f %11.4g ", o.seconds, pixels / o.seconds);
  if (one_thread_seconds > 0 && !c.whole_image) {
    const double speed_up = one_thread_seconds / o.seconds;
    std::printf("%8.2f %6.2f ", speed_up, speed_up / c.threads);
  } else {
    std::printf("%8s %6s ", "-", "-");
  }
  if (machine > 0.0) {
    std::printf("%7.2f ", machine);
  } else {
    std::printf("%7s ", "-");
  }
  const double busy = o.cpu_seconds / (o.seconds * c.threads);
  std::printf("%5.2f %8.1f %8.1f %5.1f\n", busy, r.peak_kib / 1024.0,
              (r.peak_kib - o.resident_kib) / 1024.0, r.load);
}

// The grid the engine picks for all cores; forced for every thread count.
block_grid grid_for(int size, int cores) {
  return super_resolution_details::choose_block_grid(size, size, cores,
                                                     kBlockSizeHint, 0, 0);
}

void run_scene(int factor, int size, const bench_settings& settings,
               int cores) {
  const block_grid grid = grid_for(size, cores);
  double one_thread_seconds = 0.0;
  if (settings.single_block_row) {
    const bench_case c{factor, size, 1, true, {1, 1}};
    print_row(c, run_in_child(c, settings), 0.0, 0.0);
  }
  if (!settings.grid_rows) return;
  for (int threads : settings.threads) {
    const bench_case c{factor, size, threads, false, grid};
    const case_result r = run_in_child(c, settings);
    if (threads == 1 && r.outcome.ok) one_thread_seconds = r.outcome.seconds;
    const bool with_ceiling = settings.machine_ceiling && threads > 1;
    print_row(c, r, one_thread_seconds,
              with_ceiling ? machine_efficiency(threads) : 0.0);
  }
}

// ----------------------------------------------------------- command line

void print_usage() {
  std::printf(
      "usage: tarvek_bench [options]\n"
      "  --quick                 low sizes 30 and 60 only\n"
      "  --sizes 30,100,200,300  low-resolution edge lengths (square scenes)\n"
      "  --factors 2,3           scale factors\n"
      "  --threads 1,N           thread counts (default 1 and all cores)\n"
      "  --ratio-transfer-only   block_mode 1: no solver, ratio transfer only\n"
      "  --single-block          add a num_threads 1 row (one whole-image "
      "block)\n"
      "  --single-block-only     that row alone, without the grid rows\n"
      "  --repeat N              best of N calls per case (default 1)\n"
      "  --no-ceiling            skip the machine column (pure-arithmetic loop)\n");
}

std::vector<int> parse_list(const char* text) {
  std::vector<int> values;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const int value = std::atoi(item.c_str());
    if (value <= 0) {
      std::fprintf(stderr, "not a positive count: '%s'\n", item.c_str());
      std::exit(2);
    }
    values.push_back(value);
  }
  return values;
}

const char* value_after(int& i, int argc, char** argv) {
  if (i + 1 >= argc) {
    std::fprintf(stderr, "%s needs a value\n", argv[i]);
    std::exit(2);
  }
  return argv[++i];
}

bench_settings parse_arguments(int argc, char** argv, int cores) {
  bench_settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      settings.sizes = {30, 60};
    } else if (arg == "--sizes") {
      settings.sizes = parse_list(value_after(i, argc, argv));
    } else if (arg == "--factors") {
      settings.factors = parse_list(value_after(i, argc, argv));
    } else if (arg == "--threads") {
      settings.threads = parse_list(value_after(i, argc, argv));
    } else if (arg == "--ratio-transfer-only") {
      settings.ratio_transfer_only = true;
    } else if (arg == "--single-block") {
      settings.single_block_row = true;
    } else if (arg == "--single-block-only") {
      settings.single_block_row = true;
      settings.grid_rows = false;
    } else if (arg == "--no-ceiling") {
      settings.machine_ceiling = false;
    } else if (arg == "--repeat") {
      settings.repeat = parse_list(value_after(i, argc, argv)).at(0);
    } else {
      print_usage();
      std::exit(arg == "--help" || arg == "-h" ? 0 : 2);
    }
  }
  if (settings.threads.empty()) settings.threads = {1, cores};
  // One thread first: it is every other row's reference.
  std::sort(settings.threads.begin(), settings.threads.end());
  settings.threads.erase(
      std::unique(settings.threads.begin(), settings.threads.end()),
      settings.threads.end());
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  const int cores = omp_get_num_procs();
  const bench_settings settings = parse_arguments(argc, argv, cores);
  print_header(settings, cores);
  for (int factor : settings.factors) {
    for (int size : settings.sizes) run_scene(factor, size, settings, cores);
  }
  std::printf("\nload average at end: %s\n", load_averages().c_str());
  return 0;
}

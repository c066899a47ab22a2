// Loads libtarvekjni.dll as the JVM does on Windows (LoadLibrary, then the
// entry by its plain JNI name) and calls it through a JNI environment of the
// test's own, as a Java program calling SuperResolution.resolve would.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "java_world.h"
#include "tarvek.h"

namespace {

using fake_jvm::java_object;
using fake_jvm::java_world;

using resolve_entry = jobject(JNICALL*)(JNIEnv*, jobject, jobject, jobject);
using native_entry = cimg_library::CImg<double> (*)(
    const cimg_library::CImg<double>&, const cimg_library::CImg<double>&,
    super_resolve_options);

// The native entry's name as the C++ compiler mangles it; native callers
// link against it through the DLL's import library.
constexpr const char* native_entry_name =
    "_Z13super_resolveRKN12cimg_library4CImgIdEES3_21super_resolve_options";

constexpr const char* size_mismatch_message =
    "Error: super-resolution can only double or triple the resolution, "
    "mismatched low-resolution and high-resolution data sizes";

HMODULE library() {
  static const HMODULE module = LoadLibraryA("libtarvekjni.dll");
  return module;
}

// An exported function of the library by name, or null.
template <typename function>
function library_function(const char* name) {
  return reinterpret_cast<function>(
      reinterpret_cast<void*>(GetProcAddress(library(), name)));
}

resolve_entry resolve() {
  return library_function<resolve_entry>("Java_tarvek_SuperResolution_resolve");
}

// A smooth guide and, for each band, the f x f means of a scene that follows
// the guide with a band-dependent gain and offset.
double guide_value(int x, int y) {
  return 2.0 + std::sin(0.7 * x) * std::cos(0.5 * y) + 0.1 * x;
}

double scene_value(int x, int y, int band) {
  return (1.0 + 0.5 * band) * guide_value(x, y) + band;
}

struct test_scene {
  java_object* low;
  java_object* high;
};

test_scene make_scene(java_world& world, int width, int height, int bands,
                      int factor) {
  java_object& low = world.image(width, height, bands, [&](int x, int y, int b) {
    double sum = 0.0;
    for (int j = 0; j < factor; ++j) {
      for (int i = 0; i < factor; ++i) {
        sum += scene_value(factor * x + i, factor * y + j, b);
      }
    }
    return sum / (factor * factor);
  });
  java_object& high = world.image(width * factor, height * factor, 1,
                                  [](int x, int y, int) { return guide_value(x, y); });
  return {&low, &high};
}

jobject call(java_world& world, const test_scene& scene) {
  return resolve()(world.env(), fake_jvm::fake_jni_env::ref(*world.resolution),
                   fake_jvm::fake_jni_env::ref(*scene.low),
                   fake_jvm::fake_jni_env::ref(*scene.high));
}

int int_field(java_object* object, const char* name) {
  return std::get<jint>(object->fields.at(name));
}

// What every call must leave behind: no JNI call made while an exception
// was pending, and no misuse of the environment.
void expect_clean_jni_use(const java_world& world) {
  EXPECT_TRUE(world.jvm.calls_while_pending.empty())
      << "first: " << world.jvm.calls_while_pending.front();
  EXPECT_TRUE(world.jvm.misuses.empty()) << "first: " << world.jvm.misuses.front();
}

void expect_thrown(const java_world& world, const std::string& message) {
  ASSERT_TRUE(world.jvm.pending.has_value());
  EXPECT_EQ(world.jvm.pending->class_name, "tarvek/SuperResolutionException");
  EXPECT_EQ(world.jvm.pending->message, message);
}

TEST(jni_library, exports_its_entries_under_their_plain_names) {
  ASSERT_NE(library(), nullptr) << "LoadLibrary failed: " << GetLastError();
  EXPECT_NE(resolve(), nullptr);
  EXPECT_NE(library_function<native_entry>(native_entry_name), nullptr);
  // The stdcall decoration must not be what the JVM has to look for.
  EXPECT_EQ(library_function<resolve_entry>("_Java_tarvek_SuperResolution_resolve@16"), nullptr);
  EXPECT_EQ(library_function<resolve_entry>("Java_tarvek_SuperResolution_resolve@16"), nullptr);
}

class jni_entry : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library(), nullptr) << "LoadLibrary failed: " << GetLastError();
    ASSERT_NE(resolve(), nullptr);
  }
  java_world world;
};

TEST_F(jni_entry, super_resolves_into_the_result_objects_buffer) {
  const test_scene scene = make_scene(world, 8, 6, 2, 2);
  world.monitor([](int, double) { return true; });

  jobject result = call(world, scene);

  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(world.jvm.pending.has_value());
  expect_clean_jni_use(world);
  java_object* image = fake_jvm::fake_jni_env::object(result);
  EXPECT_EQ(image->type, world.image_class);
  ASSERT_EQ(int_field(image, "width"), 16);
  ASSERT_EQ(int_field(image, "height"), 12);
  ASSERT_EQ(int_field(image, "number_of_bands"), 2);

  // Every 2 x 2 group averages back to the low-resolution pixel it came from.
  const std::vector<double>& out = java_world::data(*image);
  const std::vector<double>& low = java_world::data(*scene.low);
  for (int b = 0; b < 2; ++b) {
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        double sum = 0.0;
        for (int j = 0; j < 2; ++j) {
          for (int i = 0; i < 2; ++i) {
            const double value = out[2 * x + i + 16 * (2 * y + j + 12 * b)];
            ASSERT_TRUE(std::isfinite(value));
            sum += value;
          }
        }
        const double expected = low[x + 8 * (y + 6 * b)];
        EXPECT_NEAR(sum / 4.0, expected, 1e-9 * std::fabs(expected))
            << "band " << b << " pixel " << x << ", " << y;
      }
    }
  }

  // Progress, reported on the calling thread only: (0, 0.0) first, then
  // every whole percentage in order, none skipped, up to at least 100.
  ASSERT_GE(world.reports.size(), 101u)
      << "reports: " << world.reports.size();
  EXPECT_EQ(world.reports.front(), std::make_pair(0, 0.0));
  for (std::size_t i = 1; i < world.reports.size(); ++i) {
    EXPECT_EQ(world.reports[i].first, static_cast<int>(i));
    EXPECT_GE(world.reports[i].second, world.reports[i - 1].second);
  }
}

TEST_F(jni_entry, computes_what_the_native_entry_computes_from_the_same_options) {
  const test_scene scene = make_scene(world, 9, 6, 2, 3);
  jobject result = call(world, scene);
  ASSERT_NE(result, nullptr);
  const std::vector<double>& out =
      java_world::data(*fake_jvm::fake_jni_env::object(result));

  const auto native = library_function<native_entry>(native_entry_name);
  ASSERT_NE(native, nullptr);
  std::vector<double>& low = java_world::data(*scene.low);
  std::vector<double>& high = java_world::data(*scene.high);
  std::vector<double> expected(out.size());
  super_resolve_options options;
  options.num_threads = 2;
  options.max_iterations = 10;
  options.tolerance = 1e-4;
  options.block_size_hint = 4;
  options.output_data = expected.data();
  native(cimg_library::CImg<double>(low.data(), 9, 6, 1, 2, true),
         cimg_library::CImg<double>(high.data(), 27, 18, 1, 1, true), options);

  // The same code on the same data: equal to the last bit.
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], expected[i]) << "value " << i;
  }
}

TEST_F(jni_entry, raises_the_engines_message_for_a_guide_of_the_wrong_size) {
  test_scene scene = make_scene(world, 8, 6, 1, 2);
  scene.high = &world.image(15, 12, 1, [](int, int, int) { return 1.0; });

  EXPECT_EQ(call(world, scene), nullptr);
  expect_thrown(world, size_mismatch_message);
  expect_clean_jni_use(world);

  world.jvm.pending.reset();
  world.resolution->fields["throw_exception"] = jboolean{JNI_FALSE};
  EXPECT_EQ(call(world, scene), nullptr);
  EXPECT_FALSE(world.jvm.pending.has_value());
  expect_clean_jni_use(world);
}

TEST_F(jni_entry, raises_cancelled_when_the_monitor_says_stop) {
  const test_scene scene = make_scene(world, 8, 6, 1, 2);
  world.monitor([](int percent, double) { return percent < 5; });

  EXPECT_EQ(call(world, scene), nullptr);
  expect_thrown(world, "cancelled");
  expect_clean_jni_use(world);
  ASSERT_FALSE(world.reports.empty());
  EXPECT_EQ(world.reports.back().first, 5);
}

TEST_F(jni_entry, reports_a_missing_configuration_field) {
  const test_scene scene = make_scene(world, 8, 6, 1, 2);
  world.remove_field("nbx");

  EXPECT_EQ(call(world, scene), nullptr);
  expect_thrown(world,
                "Internal Error: can't access the nbx field in the SuperResolution class");
  expect_clean_jni_use(world);

  // Not throwing: null, and the failed lookup's own error reaches the caller.
  world.jvm.pending.reset();
  world.resolution->fields["throw_exception"] = jboolean{JNI_FALSE};
  EXPECT_EQ(call(world, scene), nullptr);
  ASSERT_TRUE(world.jvm.pending.has_value());
  EXPECT_EQ(world.jvm.pending->class_name, "java/lang/NoSuchFieldError");
  expect_clean_jni_use(world);
}

TEST_F(jni_entry, rejects_null_arguments_whatever_throw_exception_says) {
  const test_scene scene = make_scene(world, 8, 6, 1, 2);
  world.resolution->fields["throw_exception"] = jboolean{JNI_FALSE};

  EXPECT_EQ(resolve()(world.env(), fake_jvm::fake_jni_env::ref(*world.resolution),
                      nullptr, fake_jvm::fake_jni_env::ref(*scene.high)),
            nullptr);
  expect_thrown(world, "Cannot super-resolve null arguments");
  expect_clean_jni_use(world);
}

}  // namespace

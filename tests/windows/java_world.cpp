/*
 * Builds the Java-side objects that a test passes to the native resolve entry. The constructor
 * registers the classes first, because every object is created from one of them, then fills one
 * configuration object with defaults that tests may overwrite before a call. Images are added per
 * test, and a monitor only on request; its reports collect in the world, where the test reads them
 * afterwards.
 */
#include "java_world.h"

namespace fake_jvm {

java_world::java_world() {
  resolution_class = &jvm.define_class("tarvek/SuperResolution");
  resolution_class->fields = {
      {"throw_exception", "Z"},      {"num_threads", "I"},
      {"max_iterations", "I"},       {"tolerance", "D"},
      {"use_inner_iterations", "Z"}, {"debug_progress", "Z"},
      {"block_size_hint", "I"},      {"nbx", "I"},
      {"nby", "I"},                  {"progress_monitor", "Ltarvek/ProgressMonitor;"}};

  image_class = &jvm.define_class("tarvek/MultispectralImage");
  image_class->fields = {{"width", "I"},
                         {"height", "I"},
                         {"number_of_bands", "I"},
                         {"data", "Ljava/nio/DoubleBuffer;"}};
  image_class->methods = {"<init>(III)V"};

  monitor_class = &jvm.define_class("tarvek/RecordingMonitor");
  monitor_class->methods = {"progress(ID)Z"};

  jvm.define_class("tarvek/SuperResolutionException");

  resolution = &jvm.new_object(*resolution_class);
  // The test that compares against the native entry repeats the thread count, iteration limit,
  // tolerance and block size by hand, so change them in both places.
  resolution->fields = {{"throw_exception", jboolean{JNI_TRUE}},
                        {"num_threads", jint{2}},
                        {"max_iterations", jint{10}},
                        {"tolerance", jdouble{1e-4}},
                        {"use_inner_iterations", jboolean{JNI_FALSE}},
                        {"debug_progress", jboolean{JNI_FALSE}},
                        {"block_size_hint", jint{4}},
                        {"nbx", jint{0}},
                        {"nby", jint{0}},
                        {"progress_monitor", static_cast<java_object*>(nullptr)}};
}

java_object& java_world::image(
    int width, int height, int bands,
    const std::function<double(int, int, int)>& value) {
  // Casting the first factor makes the whole product size_t arithmetic rather than int.
  java_object& buffer = jvm.new_double_buffer(
      static_cast<std::size_t>(width) * height * bands, true);
  for (int b = 0; b < bands; ++b) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // x runs fastest, then y, then the band: in an 8 x 6 image, pixel (3, 2) of band 1 lands
        // at 3 + 8 * (2 + 6 * 1) = 67.
        buffer.buffer[x + width * (y + height * b)] = value(x, y, b);
      }
    }
  }
  java_object& image = jvm.new_object(*image_class);
  image.fields = {{"width", jint{width}},
                  {"height", jint{height}},
                  {"number_of_bands", jint{bands}},
                  {"data", &buffer}};
  return image;
}

void java_world::monitor(std::function<bool(int, double)> answer) {
  java_object& monitor = jvm.new_object(*monitor_class);
  // Capturing this is sound because the world cannot be copied or moved, its jvm member being
  // non-copyable. The report is stored before answer runs, so the one that stops the work is
  // recorded too.
  monitor.progress = [this, answer](jint percent, jdouble seconds) {
    reports.emplace_back(percent, seconds);
    return answer(percent, seconds) ? JNI_TRUE : JNI_FALSE;
  };
  // Replaces any earlier monitor, but reports already collected stay in the list.
  resolution->fields["progress_monitor"] = &monitor;
}

}  // namespace fake_jvm

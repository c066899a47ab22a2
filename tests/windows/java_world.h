// The Java side of tarvek as the JNI library sees it, built in a fake JVM:
// a tarvek.SuperResolution object with its configuration fields, images of
// the MultispectralImage class over direct double buffers, a progress
// monitor that records what it is told, and the exception class.
#ifndef TARVEK_TESTS_WINDOWS_JAVA_WORLD_H_
#define TARVEK_TESTS_WINDOWS_JAVA_WORLD_H_

#include <functional>
#include <utility>
#include <vector>

#include "fake_jni_env.h"

namespace fake_jvm {

class java_world {
 public:
  java_world();

  JNIEnv* env() { return jvm.env(); }

  // An image whose band b holds value(x, y, b), band-planar in its buffer.
  java_object& image(int width, int height, int bands,
                     const std::function<double(int, int, int)>& value);
  // Gives the SuperResolution object a monitor that answers with `answer`
  // and records every report.
  void monitor(std::function<bool(int, double)> answer);
  // Takes a configuration field away from the SuperResolution class.
  void remove_field(const char* name) { resolution_class->fields.erase(name); }

  static std::vector<double>& data(java_object& image) {
    return std::get<java_object*>(image.fields.at("data"))->buffer;
  }

  fake_jni_env jvm;
  java_class* resolution_class;
  java_class* image_class;
  java_class* monitor_class;
  java_object* resolution;
  std::vector<std::pair<int, double>> reports;
};

}  // namespace fake_jvm

#endif  // TARVEK_TESTS_WINDOWS_JAVA_WORLD_H_

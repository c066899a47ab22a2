// The native side of tarvek.SuperResolution.resolve. It lends the Java pixel
// buffers to the engine without copying and turns every failure into a
// tarvek.SuperResolutionException or a null result: no native exception
// leaves it. Classes, field IDs and method IDs are looked up afresh on every
// call; nothing is kept between calls.
#include <jni.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "tarvek.h"

namespace {

// Throws `message` as a tarvek.SuperResolutionException in place of any
// pending Java exception. When that class cannot be found, the JVM's
// class-lookup error is left pending instead.
void raise(JNIEnv* env, const char* message) {
  if (env->ExceptionCheck()) env->ExceptionClear();
  const jclass exception_class =
      env->FindClass("tarvek/SuperResolutionException");
  if (exception_class == nullptr) return;
  env->ThrowNew(exception_class, message);
}

// Ends a call that failed after throw_exception was read: the failure reaches
// Java as an exception only when the object asks for one, and the result is
// always null.
class failure {
 public:
  failure(JNIEnv* env, bool throw_exception)
      : env_(env), throw_exception_(throw_exception) {}

  jobject operator()(const char* message) const noexcept {
    if (throw_exception_) raise(env_, message);
    return nullptr;
  }

  jobject operator()(const char* prefix, const char* detail) const noexcept {
    try {
      const std::string message = std::string(prefix) + detail;
      return (*this)(message.c_str());
    } catch (...) {
      return (*this)("Internal Error: out of memory");
    }
  }

 private:
  JNIEnv* env_;
  bool throw_exception_;
};

// Forwards the engine's progress reports to a Java ProgressMonitor. The
// engine reports only on the thread that called resolve, so the captured
// JNIEnv is always that thread's; valid only during the call that built it.
class progress_monitor_callback {
 public:
  progress_monitor_callback(JNIEnv* env, jobject monitor, jmethodID progress)
      : env_(env), monitor_(monitor), progress_(progress) {}

  bool operator()(int percent, double seconds) const {
    // An exception that progress threw earlier is still pending: Java must
    // not be called again, and the answer counts as a stop.
    if (env_->ExceptionCheck()) return false;
    const jboolean answer =
        env_->CallBooleanMethod(monitor_, progress_, static_cast<jint>(percent),
                                static_cast<jdouble>(seconds));
    return answer == JNI_TRUE && !env_->ExceptionCheck();
  }

 private:
  JNIEnv* env_;
  jobject monitor_;
  jmethodID progress_;
};

// Field readers: false when the class has no field of that name and type,
// which leaves the JVM's NoSuchFieldError pending.
bool read_field(JNIEnv* env, jobject object, jclass object_class,
                const char* name, int& value) {
  const jfieldID id = env->GetFieldID(object_class, name, "I");
  if (id == nullptr) return false;
  value = env->GetIntField(object, id);
  return true;
}

bool read_field(JNIEnv* env, jobject object, jclass object_class,
                const char* name, double& value) {
  const jfieldID id = env->GetFieldID(object_class, name, "D");
  if (id == nullptr) return false;
  value = env->GetDoubleField(object, id);
  return true;
}

bool read_field(JNIEnv* env, jobject object, jclass object_class,
                const char* name, bool& value) {
  const jfieldID id = env->GetFieldID(object_class, name, "Z");
  if (id == nullptr) return false;
  value = env->GetBooleanField(object, id) != JNI_FALSE;
  return true;
}

// Fills the options from the SuperResolution object's fields and finds its
// progress monitor. Returns the failure message, or null.
const char* read_configuration(JNIEnv* env, jobject self, jclass self_class,
                               super_resolve_options& options,
                               jobject& monitor) {
  if (!read_field(env, self, self_class, "num_threads", options.num_threads))
    return "Internal Error: can't access the num_threads field in the SuperResolution class";
  if (!read_field(env, self, self_class, "max_iterations", options.max_iterations))
    return "Internal Error: can't access the max_iterations field in the SuperResolution class";
  if (!read_field(env, self, self_class, "tolerance", options.tolerance))
    return "Internal Error: can't access the tolerance field in the SuperResolution class";
  if (!read_field(env, self, self_class, "use_inner_iterations", options.use_inner_iterations))
    return "Internal Error: can't access the use_inner_iterations field in the SuperResolution class";
  if (!read_field(env, self, self_class, "debug_progress", options.debug_progress))
    return "Internal Error: can't access the debug_progress field in the SuperResolution class";
  if (!read_field(env, self, self_class, "block_size_hint", options.block_size_hint))
    return "Internal Error: can't access the block_size_hint field in the SuperResolution class";
  if (!read_field(env, self, self_class, "nbx", options.nbx))
    return "Internal Error: can't access the nbx field in the SuperResolution class";
  if (!read_field(env, self, self_class, "nby", options.nby))
    return "Internal Error: can't access the nby field in the SuperResolution class";
  const jfieldID monitor_field =
      env->GetFieldID(self_class, "progress_monitor", "Ltarvek/ProgressMonitor;");
  if (monitor_field == nullptr)
    return "Internal Error: can't access the progress_monitor field in the SuperResolution class";
  monitor = env->GetObjectField(self, monitor_field);
  return nullptr;
}

// What the binding reads of one MultispectralImage.
struct java_image {
  int width = 0;
  int height = 0;
  int number_of_bands = 0;
  jobject data = nullptr;
};

// Looks up an int field of the image class once and reads it from both
// images; false when the class has no such field.
bool read_image_field(JNIEnv* env, jclass image_class, const char* name,
                      jobject low, jobject high, int& low_value,
                      int& high_value) {
  const jfieldID id = env->GetFieldID(image_class, name, "I");
  if (id == nullptr) return false;
  low_value = env->GetIntField(low, id);
  high_value = env->GetIntField(high, id);
  return true;
}

// Reads both images' fields and keeps the data field's ID for the result.
// Returns the failure message, or null.
const char* read_images(JNIEnv* env, jclass image_class, jobject low,
                        jobject high, java_image& low_image,
                        java_image& high_image, jfieldID& data_field) {
  if (!read_image_field(env, image_class, "width", low, high, low_image.width, high_image.width))
    return "Internal Error: can't access the width field in the MultispectralImage class";
  if (!read_image_field(env, image_class, "height", low, high, low_image.height, high_image.height))
    return "Internal Error: can't access the height field in the MultispectralImage class";
  if (!read_image_field(env, image_class, "number_of_bands", low, high,
                        low_image.number_of_bands, high_image.number_of_bands))
    return "Internal Error: can't access the number_of_bands field in the MultispectralImage class";
  data_field = env->GetFieldID(image_class, "data", "Ljava/nio/DoubleBuffer;");
  if (data_field == nullptr)
    return "Internal Error: can't access the data field in the MultispectralImage class";
  low_image.data = env->GetObjectField(low, data_field);
  high_image.data = env->GetObjectField(high, data_field);
  return nullptr;
}

bool has_negative_size(const java_image& image) {
  return image.width < 0 || image.height < 0 || image.number_of_bands < 0;
}

// Null for a null or non-direct buffer. A null reference never reaches the
// JVM, which would dereference it.
double* buffer_address(JNIEnv* env, jobject buffer) {
  if (buffer == nullptr) return nullptr;
  return static_cast<double*>(env->GetDirectBufferAddress(buffer));
}

// Whether the image's direct buffer holds all of its values, so that the
// engine stays inside Java memory. Sizes are known to be non-negative.
bool buffer_is_large_enough(JNIEnv* env, const java_image& image) {
  const jlong capacity = env->GetDirectBufferCapacity(image.data);
  if (capacity < 0) return false;
  if (image.number_of_bands == 0) return true;
  const std::int64_t pixels = std::int64_t{image.width} * image.height;
  return pixels <= capacity / image.number_of_bands;
}

// The Java memory that the engine reads and writes in place.
struct pixel_memory {
  double* low = nullptr;
  double* high = nullptr;
  double* result = nullptr;
};

// Fetches the three buffers' addresses and checks that the engine can use
// each of them. Returns the failure message, or null.
const char* lend_buffers(JNIEnv* env, const java_image& low,
                         const java_image& high, const java_image& result,
                         pixel_memory& memory) {
  memory.low = buffer_address(env, low.data);
  memory.high = buffer_address(env, high.data);
  memory.result = buffer_address(env, result.data);
  if (memory.low == nullptr)
    return "Internal Error: can't access the low resolution data";
  if (memory.high == nullptr)
    return "Internal Error: can't access the high resolution data";
  if (memory.result == nullptr)
    return "Internal Error: can't access the memory for the super-resolved data";
  if (!buffer_is_large_enough(env, low))
    return "Internal Error: the low resolution data holds fewer values than width x height x number_of_bands";
  if (!buffer_is_large_enough(env, high))
    return "Internal Error: the high resolution data holds fewer values than width x height x number_of_bands";
  if (!buffer_is_large_enough(env, result))
    return "Internal Error: the memory for the super-resolved data holds fewer values than the result needs";
  return nullptr;
}

// An engine image over Java memory that never owns or frees it; an image of
// no values is the empty image.
cimg_library::CImg<double> view(double* data, const java_image& image) {
  if (image.width == 0 || image.height == 0 || image.number_of_bands == 0)
    return cimg_library::CImg<double>();
  return cimg_library::CImg<double>(data, image.width, image.height, 1,
                                    image.number_of_bands, true);
}

// Everything after throw_exception has been read. Native exceptions pass out
// to the entry, which reports them.
jobject resolve(JNIEnv* env, jobject self, jclass self_class,
                jclass image_class, jobject low, jobject high,
                const failure& fail) {
  super_resolve_options options;
  jobject monitor = nullptr;
  if (const char* message = read_configuration(env, self, self_class, options, monitor))
    return fail(message);

  if (monitor != nullptr) {
    const jmethodID progress =
        env->GetMethodID(env->GetObjectClass(monitor), "progress", "(ID)Z");
    if (progress == nullptr) return nullptr;
    options.progress_callback = progress_monitor_callback(env, monitor, progress);
  }

  java_image low_image, high_image;
  jfieldID data_field = nullptr;
  if (const char* message = read_images(env, image_class, low, high, low_image,
                                        high_image, data_field))
    return fail(message);
  if (has_negative_size(low_image))
    return fail("Internal Error: the low resolution image has a negative size");
  if (has_negative_size(high_image))
    return fail("Internal Error: the high resolution image has a negative size");

  const jmethodID constructor = env->GetMethodID(image_class, "<init>", "(III)V");
  if (constructor == nullptr)
    return fail("Internal Error: can't find the constructor for the MultispectralImage class");
  const jobject result =
      env->NewObject(image_class, constructor, high_image.width,
                     high_image.height, low_image.number_of_bands);
  if (result == nullptr || env->ExceptionCheck()) return nullptr;
  const java_image result_image{high_image.width, high_image.height,
                                low_image.number_of_bands,
                                env->GetObjectField(result, data_field)};

  pixel_memory memory;
  if (const char* message = lend_buffers(env, low_image, high_image, result_image, memory))
    return fail(message);

  options.output_data = memory.result;
  const cimg_library::CImg<double> answer = super_resolve(
      view(memory.low, low_image), view(memory.high, high_image), options);
  if (answer.is_empty()) return nullptr;
  return result;
}

// Reports the native exception being handled as the call's failure.
jobject fail_with_current_exception(const failure& fail) noexcept {
  try {
    throw;
  } catch (const super_resolution_exception& e) {
    return fail(e.what());
  } catch (const cimg_library::CImgException& e) {
    return fail("Internal Error: image library: ", e.what());
  } catch (const std::bad_alloc&) {
    return fail("Internal Error: out of memory");
  } catch (const std::exception& e) {
    return fail("Internal Error: ", e.what());
  } catch (...) {
    return fail("Internal Error: unknown native failure");
  }
}

}  // namespace

extern "C" JNIEXPORT jobject JNICALL Java_tarvek_SuperResolution_resolve(
    JNIEnv* env, jobject self, jobject low, jobject high) {
  const jclass self_class = env->GetObjectClass(self);
  if (self_class == nullptr) {
    raise(env, "Internal Error: can't find the SuperResolution class");
    return nullptr;
  }
  if (low == nullptr || high == nullptr) {
    raise(env, "Cannot super-resolve null arguments");
    return nullptr;
  }
  const jclass image_class = env->GetObjectClass(low);
  const jfieldID throw_field = env->GetFieldID(self_class, "throw_exception", "Z");
  if (throw_field == nullptr) {
    raise(env, "Internal Error: can't access the throw_exception field in the SuperResolution class");
    return nullptr;
  }
  const failure fail(env, env->GetBooleanField(self, throw_field) != JNI_FALSE);
  try {
    return resolve(env, self, self_class, image_class, low, high, fail);
  } catch (...) {
    return fail_with_current_exception(fail);
  }
}

// A small Java world for calling a JNI library without a JVM: classes with
// fields and methods, objects, direct double buffers and pending exceptions,
// served through a JNIEnv whose function table is written here. Functions
// that the world does not serve end the program, naming their table slot.
#ifndef TARVEK_TESTS_WINDOWS_FAKE_JNI_ENV_H_
#define TARVEK_TESTS_WINDOWS_FAKE_JNI_ENV_H_

#include <jni.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fake_jvm {

struct java_object;

struct java_class {
  std::string name;
  std::map<std::string, std::string> fields;  // name -> JNI signature
  std::vector<std::string> methods;           // name + JNI signature
};

using field_value = std::variant<jint, jdouble, jboolean, java_object*>;

struct java_object {
  const java_class* type = nullptr;
  std::map<std::string, field_value> fields;
  // A java.nio.DoubleBuffer: its values, and whether it is direct.
  std::vector<double> buffer;
  bool direct = false;
  // A ProgressMonitor: its progress(int, double) method.
  std::function<jboolean(jint, jdouble)> progress;
};

struct java_exception {
  std::string class_name;
  std::string message;
};

class fake_jni_env {
 public:
  fake_jni_env();
  fake_jni_env(const fake_jni_env&) = delete;
  fake_jni_env& operator=(const fake_jni_env&) = delete;

  JNIEnv* env() { return &holder_.env; }

  java_class& define_class(const std::string& name);
  java_class* find_class(const std::string& name);
  java_object& new_object(const java_class& type);
  java_object& new_double_buffer(std::size_t size, bool direct);
  static jobject ref(java_object& object) {
    return reinterpret_cast<jobject>(&object);
  }
  static java_object* object(jobject ref) {
    return reinterpret_cast<java_object*>(ref);
  }

  // The exception pending in the world, if any.
  std::optional<java_exception> pending;
  // JNI functions called while an exception was pending, other than
  // ExceptionCheck and ExceptionClear: a JNI program must make none.
  std::vector<std::string> calls_while_pending;
  // Misuses of the environment that a JVM would not survive.
  std::vector<std::string> misuses;

  // Implementation of the function table: the world behind a JNIEnv.
  static fake_jni_env& of(JNIEnv* env);
  void note_call(const char* function);
  void raise(const std::string& class_name, const std::string& message);
  jfieldID field_id(const java_class& type, const std::string& name,
                    const std::string& signature);
  jmethodID method_id(const java_class& type, const std::string& name,
                      const std::string& signature);
  field_value* field(jobject object, jfieldID id, const char* signature);
  jobject construct(jclass type, jmethodID constructor, va_list arguments);
  jboolean call_boolean(jobject object, jmethodID method, va_list arguments);

 private:
  struct member_ref {
    const java_class* type;
    std::string name;
    std::string signature;
  };
  struct env_holder {
    JNIEnv env;
    fake_jni_env* owner;
  };

  JNINativeInterface_ table_;
  env_holder holder_;
  std::deque<java_class> classes_;
  std::deque<java_object> objects_;
  std::deque<member_ref> members_;
};

}  // namespace fake_jvm

#endif  // TARVEK_TESTS_WINDOWS_FAKE_JNI_ENV_H_

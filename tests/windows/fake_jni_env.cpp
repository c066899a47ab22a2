/*
 * Lets native code that calls JNI run without a Java VM, by handing it a JNIEnv whose function
 * table is filled here. The constructor puts a trap in each slot and then installs the served
 * functions, which find their world from the env pointer, note the call and mostly forward to a
 * member function. Classes, objects and IDs are addresses of records held by the world, cast to
 * JNI types, so they are valid only while it lives. Wrong use is collected in `misuses`, and noted
 * calls made under a pending exception in `calls_while_pending`, instead of stopping the run.
 */
#include "fake_jni_env.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace fake_jvm {
namespace {

// The JNI table holds nothing but pointers, so its size in pointers is the number of slots.
constexpr std::size_t table_slots =
    sizeof(JNINativeInterface_) / sizeof(void*);

// Every slot starts as a trap: a call the world does not serve ends the
// program at once, before the caller can go on with a wrong answer. A trap
// never returns, so it need not match the slot's signature.
template <std::size_t slot>
[[noreturn]] void JNICALL unserved_function() {
  std::fprintf(stderr, "fake JNI: unserved function in table slot %u\n",
               static_cast<unsigned>(slot));
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers and need not flush streams, hence the flush before
  // it.
  std::_Exit(86);
}

// The slot number is a template argument, so each slot gets a function of its own that can report
// its number without being passed any data.
template <std::size_t... slots>
void fill_with_traps(void** table, std::index_sequence<slots...>) {
  ((table[slots] = reinterpret_cast<void*>(&unserved_function<slots>)), ...);
}

fake_jni_env& world(JNIEnv* env) { return fake_jni_env::of(env); }

// A jclass is the address of a java_class in disguise. JNI has no const form of it, hence the
// const_cast; class_of puts the const back.
jclass class_ref(const java_class* type) {
  return reinterpret_cast<jclass>(const_cast<java_class*>(type));
}

const java_class* class_of(jclass ref) {
  return reinterpret_cast<const java_class*>(ref);
}

jclass JNICALL jni_get_object_class(JNIEnv* env, jobject object) {
  world(env).note_call("GetObjectClass");
  if (object == nullptr) {
    world(env).misuses.push_back("GetObjectClass on null");
    return nullptr;
  }
  return class_ref(fake_jni_env::object(object)->type);
}

jfieldID JNICALL jni_get_field_id(JNIEnv* env, jclass type, const char* name,
                              const char* signature) {
  world(env).note_call("GetFieldID");
  return world(env).field_id(*class_of(type), name, signature);
}

jmethodID JNICALL jni_get_method_id(JNIEnv* env, jclass type, const char* name,
                                const char* signature) {
  world(env).note_call("GetMethodID");
  return world(env).method_id(*class_of(type), name, signature);
}

// `value_type` must be the type stored for fields of that signature, as std::get throws when the
// field holds another one. A read that does not fit is recorded by field() and yields zero, false
// or null, so the caller runs on.
template <typename value_type>
value_type read_field(JNIEnv* env, jobject object, jfieldID id,
                      const char* function, const char* signature) {
  world(env).note_call(function);
  field_value* value = world(env).field(object, id, signature);
  if (value == nullptr) return value_type{};
  return std::get<value_type>(*value);
}

jboolean JNICALL jni_get_boolean_field(JNIEnv* env, jobject object, jfieldID id) {
  return read_field<jboolean>(env, object, id, "GetBooleanField", "Z");
}

jint JNICALL jni_get_int_field(JNIEnv* env, jobject object, jfieldID id) {
  return read_field<jint>(env, object, id, "GetIntField", "I");
}

jdouble JNICALL jni_get_double_field(JNIEnv* env, jobject object, jfieldID id) {
  return read_field<jdouble>(env, object, id, "GetDoubleField", "D");
}

jobject JNICALL jni_get_object_field(JNIEnv* env, jobject object, jfieldID id) {
  java_object* value =
      read_field<java_object*>(env, object, id, "GetObjectField", "L");
  return reinterpret_cast<jobject>(value);
}

// Both forms are served because the C++ wrapper of NewObject in jni.h goes through the NewObjectV
// slot, while a direct call through the table may use either. The same holds for CallBooleanMethod
// below.
jobject JNICALL jni_new_object_v(JNIEnv* env, jclass type, jmethodID constructor,
                             va_list arguments) {
  world(env).note_call("NewObjectV");
  return world(env).construct(type, constructor, arguments);
}

jobject JNICALL jni_new_object(JNIEnv* env, jclass type, jmethodID constructor,
                           ...) {
  va_list arguments;
  va_start(arguments, constructor);
  world(env).note_call("NewObject");
  jobject result = world(env).construct(type, constructor, arguments);
  va_end(arguments);
  return result;
}

jboolean JNICALL jni_call_boolean_method_v(JNIEnv* env, jobject object,
                                       jmethodID method, va_list arguments) {
  world(env).note_call("CallBooleanMethodV");
  return world(env).call_boolean(object, method, arguments);
}

jboolean JNICALL jni_call_boolean_method(JNIEnv* env, jobject object,
                                     jmethodID method, ...) {
  va_list arguments;
  va_start(arguments, method);
  world(env).note_call("CallBooleanMethod");
  jboolean result = world(env).call_boolean(object, method, arguments);
  va_end(arguments);
  return result;
}

// Null for a null reference, which is a misuse, and also for a buffer that is not direct, which is
// not. The callers turn this into the answers JNI defines: a null address and a capacity of -1.
java_object* direct_buffer(JNIEnv* env, jobject buffer, const char* function) {
  world(env).note_call(function);
  java_object* object = fake_jni_env::object(buffer);
  if (object == nullptr) {
    world(env).misuses.push_back(std::string(function) + " on null");
    return nullptr;
  }
  return object->direct ? object : nullptr;
}

void* JNICALL jni_get_direct_buffer_address(JNIEnv* env, jobject buffer) {
  java_object* object = direct_buffer(env, buffer, "GetDirectBufferAddress");
  return object ? object->buffer.data() : nullptr;
}

jlong JNICALL jni_get_direct_buffer_capacity(JNIEnv* env, jobject buffer) {
  java_object* object = direct_buffer(env, buffer, "GetDirectBufferCapacity");
  // The capacity counts doubles, not bytes: a buffer made for 2 x 3 pixels and 4 bands answers 24.
  return object ? static_cast<jlong>(object->buffer.size()) : -1;
}

jclass JNICALL jni_find_class(JNIEnv* env, const char* name) {
  world(env).note_call("FindClass");
  java_class* type = world(env).find_class(name);
  // As in a real VM, a failed lookup gives null and also leaves an exception pending, so the
  // caller has to return or clear it before further calls.
  if (type == nullptr) world(env).raise("java/lang/NoClassDefFoundError", name);
  return class_ref(type);
}

jint JNICALL jni_throw_new(JNIEnv* env, jclass type, const char* message) {
  // Noted before raising; the other way round, ThrowNew would count as a call made under its own
  // exception.
  world(env).note_call("ThrowNew");
  world(env).raise(class_of(type)->name, message);
  return 0;
}

// This function and ExceptionClear skip note_call, because JNI allows both while an exception is
// pending.
jboolean JNICALL jni_exception_check(JNIEnv* env) {
  return world(env).pending ? JNI_TRUE : JNI_FALSE;
}

void JNICALL jni_exception_clear(JNIEnv* env) { world(env).pending.reset(); }

}  // namespace

fake_jni_env::fake_jni_env() {
  // The traps have to go in first, since they overwrite the whole table.
  fill_with_traps(reinterpret_cast<void**>(&table_),
                  std::make_index_sequence<table_slots>());
  table_.GetObjectClass = jni_get_object_class;
  table_.GetFieldID = jni_get_field_id;
  table_.GetMethodID = jni_get_method_id;
  table_.GetBooleanField = jni_get_boolean_field;
  table_.GetIntField = jni_get_int_field;
  table_.GetDoubleField = jni_get_double_field;
  table_.GetObjectField = jni_get_object_field;
  table_.NewObject = jni_new_object;
  table_.NewObjectV = jni_new_object_v;
  table_.CallBooleanMethod = jni_call_boolean_method;
  table_.CallBooleanMethodV = jni_call_boolean_method_v;
  table_.GetDirectBufferAddress = jni_get_direct_buffer_address;
  table_.GetDirectBufferCapacity = jni_get_direct_buffer_capacity;
  table_.FindClass = jni_find_class;
  table_.ThrowNew = jni_throw_new;
  table_.ExceptionCheck = jni_exception_check;
  table_.ExceptionClear = jni_exception_clear;
  holder_.env.functions = &table_;
  // The env points into this object and back to it, so the object must stay at its address while
  // the env is in use.
  holder_.owner = this;
}

fake_jni_env& fake_jni_env::of(JNIEnv* env) {
  // The cast needs `env` to be the first member of env_holder, and the pointer to be the one set
  // up by the constructor; a JNIEnv from elsewhere has no owner behind it.
  return *reinterpret_cast<env_holder*>(env)->owner;
}

java_class& fake_jni_env::define_class(const std::string& name) {
  // Callers keep references to the stored class, and objects and IDs keep its address, so the
  // container must not move its elements when it grows. The same goes for objects_ and members_.
  classes_.push_back(java_class{name, {}, {}});
  return classes_.back();
}

java_class* fake_jni_env::find_class(const std::string& name) {
  for (java_class& type : classes_) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

java_object& fake_jni_env::new_object(const java_class& type) {
  objects_.emplace_back();
  objects_.back().type = &type;
  return objects_.back();
}

java_object& fake_jni_env::new_double_buffer(std::size_t size, bool direct) {
  java_class* type = find_class("java/nio/DoubleBuffer");
  // The buffer class is defined on first use, so a test need not do it, and later buffers share
  // that one definition.
  if (type == nullptr) type = &define_class("java/nio/DoubleBuffer");
  java_object& buffer = new_object(*type);
  buffer.buffer.assign(size, 0.0);
  buffer.direct = direct;
  return buffer;
}

void fake_jni_env::note_call(const char* function) {
  // Does nothing unless an exception is pending, so the list holds just the calls that JNI code
  // should not have made.
  if (pending) calls_while_pending.push_back(function);
}

void fake_jni_env::raise(const std::string& class_name,
                         const std::string& message) {
  // Replaces an exception that is already pending; only the last one is kept.
  pending = java_exception{class_name, message};
}

jfieldID fake_jni_env::field_id(const java_class& type,
                                const std::string& name,
                                const std::string& signature) {
  auto found = type.fields.find(name);
  // A known name with another signature fails just like an unknown name.
  if (found == type.fields.end() || found->second != signature) {
    raise("java/lang/NoSuchFieldError", name);
    return nullptr;
  }
  // Each lookup adds a record, so two lookups of one field give different IDs. Both work, because
  // field() compares what the record holds and not its address.
  members_.push_back(member_ref{&type, name, signature});
  return reinterpret_cast<jfieldID>(&members_.back());
}

jmethodID fake_jni_env::method_id(const java_class& type,
                                  const std::string& name,
                                  const std::string& signature) {
  for (const std::string& method : type.methods) {
    // Methods are listed as name and signature in one string, such as "progress(ID)Z".
    if (method == name + signature) {
      members_.push_back(member_ref{&type, name, signature});
      return reinterpret_cast<jmethodID>(&members_.back());
    }
  }
  raise("java/lang/NoSuchMethodError", name);
  return nullptr;
}

// The field that `id` names in `object`, read with a getter for `signature`
// ("L" for any object type); null, noted as a misuse, when they do not fit.
field_value* fake_jni_env::field(jobject object, jfieldID id,
                                 const char* signature) {
  const auto* member = reinterpret_cast<const member_ref*>(id);
  java_object* target = fake_jni_env::object(object);
  // The class must be the very one the ID was looked up in. Only the first character of the
  // signature counts, so "L" fits "Ljava/nio/DoubleBuffer;" but "I" does not.
  if (target == nullptr || member == nullptr || target->type != member->type ||
      member->signature.compare(0, 1, signature) != 0) {
    misuses.push_back("field read that does not fit its object or getter");
    return nullptr;
  }
  // The class lists which fields exist and the object holds their values, so a declared field can
  // still lack a value here.
  auto found = target->fields.find(member->name);
  if (found == target->fields.end()) {
    misuses.push_back("field " + member->name + " holds no value");
    return nullptr;
  }
  return &found->second;
}

// MultispectralImage(int width, int height, int number_of_bands): a direct
// buffer of that many values, filled with a value no result can hold.
jobject fake_jni_env::construct(jclass type, jmethodID constructor,
                                va_list arguments) {
  const auto* member = reinterpret_cast<const member_ref*>(constructor);
  if (member == nullptr || member->type != class_of(type) ||
      member->name != "<init>" || member->signature != "(III)V") {
    misuses.push_back("NewObject with a constructor the world does not have");
    return nullptr;
  }
  // The arguments have to be read one by one in the order of "(III)V", since va_arg takes whatever
  // comes next.
  const jint width = va_arg(arguments, jint);
  const jint height = va_arg(arguments, jint);
  const jint bands = va_arg(arguments, jint);
  java_object& buffer = new_double_buffer(
      static_cast<std::size_t>(width) * height * bands, true);
  buffer.buffer.assign(buffer.buffer.size(), -12345.0);
  // `buffer` is still used after this adds another object, which again relies on stored objects
  // staying in place.
  java_object& image = new_object(*class_of(type));
  image.fields = {{"width", width},
                  {"height", height},
                  {"number_of_bands", bands},
                  {"data", &buffer}};
  return ref(image);
}

jboolean fake_jni_env::call_boolean(jobject object, jmethodID method,
                                    va_list arguments) {
  const auto* member = reinterpret_cast<const member_ref*>(method);
  java_object* target = fake_jni_env::object(object);
  // An object without a progress callback is a misuse too; calling an empty std::function would
  // throw. The answer is then JNI_FALSE, the same as from a callback that returns false, so
  // `misuses` tells the two apart.
  if (target == nullptr || member == nullptr || member->name != "progress" ||
      member->signature != "(ID)Z" || !target->progress) {
    misuses.push_back("CallBooleanMethod on a method the world does not have");
    return JNI_FALSE;
  }
  // Read in the order of "(ID)Z": first the int, then the double.
  const jint percent = va_arg(arguments, jint);
  const jdouble seconds = va_arg(arguments, jdouble);
  return target->progress(percent, seconds);
}

}  // namespace fake_jvm

// Counting pairs: the core's image step against Java's GrayImage.cooccurrence
// on the same 8-bit levels, side by side in one process (a JVM started
// through JNI), at 1, 9 and 36 megapixels, one thread. Also the core on
// 16-bit and RGB samples, whose levels it computes on the way.
//
//   build/bench/image_bench [--benchmark_filter=...]
//
// PELLWICK_CLASSES names the jar of org.pellwick's classes (the build's by
// default); without a JVM the Java rows are skipped with a message.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "pellwick.h"

namespace {

// Smoother: a sky's neighbours are mostly equal.
bool smooth() {
  // Any non-empty SMOOTH value turns the sensor noise off, and an unset or empty one leaves it on.
  // The variable is read again on each call, so photo() reads it once per pixel.
  const char* s = std::getenv("SMOOTH");
  return s != nullptr && *s != 0;
}

// A photograph's statistics: smooth shading, objects with edges, sensor
// noise.
std::vector<std::uint8_t> photo(std::size_t w, std::size_t h) {
  // One byte per pixel with rows packed end to end, so the stride equals the width, as plain_u8
  // and core_levels assume.
  std::vector<std::uint8_t> px(w * h);
  // A fixed seed gives every run, and every size, the same noise sequence, so timings of one build
  // can be compared with another's.
  std::mt19937 random(1);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // The sine and cosine product lies in [-1, 1], so the shading spans 40..140 across the
      // frame.
      const double shade = 90 + 50 * std::sin(double(x) / 300) * std::cos(double(y) / 410);
      // The frame is tiled in blocks 97 wide and 131 tall. A block is an object, raised by 70,
      // when its column and row indices add up to a multiple of 5. For example, pixel (0, 0) is in
      // block (0, 0), whose sum is 0, so it is an object.
      const bool object = (x / 97 + y / 131) % 5 == 0;
      // random() % 13 - 6 is a whole number from -6 to 6.
      const double v = shade + (object ? 70 : 0) + (smooth() ? 0.0 : double(random() % 13) - 6);
      // Clamped to 0..255 before the conversion, so the cast to uint8_t stays in range. The
      // fractional part is truncated.
      px[y * w + x] = std::uint8_t(std::fmin(255, std::fmax(0, v)));
    }
  }
  return px;
}

// name serves both as the cache key in levels_of and as the suffix of each benchmark name.
struct Size {
  const char* name;
  std::size_t w, h;
};
// Each size triples both sides of the one before, so it has nine times the pixels: 995,328, then
// 8,957,952, then 35,831,808.
const Size kSizes[] = {{"1MP", 1152, 864}, {"9MP", 3456, 2592}, {"36MP", 6912, 5184}};

// Each size's levels are built once, on first use, and only for sizes whose benchmarks actually
// run. An empty vector marks a size not yet built. The returned reference stays valid because
// std::map never moves its nodes.
const std::vector<std::uint8_t>& levels_of(const Size& s) {
  static std::map<std::string, std::vector<std::uint8_t>> cache;
  auto& px = cache[s.name];
  if (px.empty()) px = photo(s.w, s.h);
  return px;
}

// Times count_pairs_plainly on the 8-bit levels with a default Binning, calling the image step
// directly without the C interface's argument checks.
void plain_u8(benchmark::State& state, Size s) {
  const auto& px = levels_of(s);
  pellwick::image::Pixels p;
  p.data = px.data();
  p.width = s.w;
  p.height = s.h;
  p.stride = s.w;
  // A 256 by 256 matrix of 64-bit counts, allocated outside the timed loop so the timing leaves
  // allocation out.
  std::vector<std::int64_t> counts(65536);
  for (auto _ : state) {
    pellwick::image::count_pairs_plainly(p, pellwick::image::Binning{}, counts.data());
    benchmark::DoNotOptimize(counts.data());
  }
  // Items are pixels, so the report shows pixels per second.
  state.SetItemsProcessed(std::int64_t(state.iterations() * s.w * s.h));
}

// Widens the same gray levels to 16-bit or 3-channel samples and times the full C call, which also
// reduces the samples to levels.
void core_other(benchmark::State& state, Size s, pellwick_sample_type type) {
  const auto& gray = levels_of(s);
  std::vector<std::uint8_t> bytes;
  std::size_t stride = 0;
  if (type == PELLWICK_U16) {
    std::vector<std::uint16_t> deep(gray.begin(), gray.end());
    // Level 100 becomes 1603, so levels 0..255 spread over 3..4083.
    for (auto& v : deep) v = std::uint16_t(v * 16 + 3);
    // Copies the 16-bit samples' bytes in native order. The stride is counted in bytes, two per
    // sample.
    bytes.assign(reinterpret_cast<const std::uint8_t*>(deep.data()),
                 reinterpret_cast<const std::uint8_t*>(deep.data() + deep.size()));
    stride = 2 * s.w;
  } else {
    // Each pixel becomes three bytes (v, v/2, 255-v). For example, level 200 becomes 200, 100, 55.
    for (std::uint8_t v : gray) bytes.insert(bytes.end(), {v, std::uint8_t(v / 2), std::uint8_t(255 - v)});
    stride = 3 * s.w;
  }
  // Value-initialised, so the fields not set here, such as mask, planes and fixed_values, are
  // zero.
  pellwick_image im{};
  im.pixels = bytes.data();
  im.type = type;
  im.width = s.w;
  im.height = s.h;
  im.stride = stride;
  std::vector<std::int64_t> counts(65536);
  for (auto _ : state) {
    // A null values pointer means the range used is not written back.
    pellwick_cooccurrence(&im, counts.data(), nullptr);
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * s.w * s.h));
}

// Java's counting: GrayImage.of(w, h, levels).cooccurrence(), the code the
// tool and the plugin run, in a JVM of this process.
struct Jvm {
  // Each field stays null when a step before it fails, and the constructor returns early.
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  jclass gray = nullptr;
  jmethodID of = nullptr;
  jmethodID cooccurrence = nullptr;

  Jvm() {
    const char* jar = std::getenv("PELLWICK_CLASSES");
    // PELLWICK_CLASSES, when set, overrides the jar path the build supplies.
    std::string path = std::string("-Djava.class.path=") + (jar ? jar : PELLWICK_CLASSES_JAR);
    JavaVMOption options[] = {{const_cast<char*>(path.c_str()), nullptr},
                              {const_cast<char*>("-Xmx4g"), nullptr}};
    // JNI_FALSE rejects unrecognised options, so a mistyped one makes JNI_CreateJavaVM fail rather
    // than be ignored.
    JavaVMInitArgs args{JNI_VERSION_10, 2, options, JNI_FALSE};
    // On failure env stays null. ready() never dereferences it in that case, because cooccurrence
    // is null too.
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return;
    gray = env->FindClass("org/pellwick/GrayImage");
    if (gray == nullptr) return;
    of = env->GetStaticMethodID(gray, "of", "(II[B)Lorg/pellwick/GrayImage;");
    cooccurrence = env->GetMethodID(gray, "cooccurrence", "()[[I");
  }
  // The order matters: env is touched only once cooccurrence was found, which implies the VM was
  // created. A pending Java exception also counts as not ready.
  bool ready() const { return cooccurrence != nullptr && !env->ExceptionCheck(); }
};

// A function-local static, so the VM is created once, on first call. JNI allows only one VM per
// process.
Jvm& jvm() {
  static Jvm j;
  return j;
}

// A photograph's levels, decoded by the JVM (GrayImage.of(ImageIO.read)),
// tiled to w x h: photographs' own statistics at any size.
std::vector<std::uint8_t> tiled_photo(const std::string& file, std::size_t w, std::size_t h) {
  // Returns an empty vector when there is no JVM or the file cannot be decoded. Callers treat an
  // empty vector as a skip.
  Jvm& j = jvm();
  if (!j.ready()) return {};
  JNIEnv* env = j.env;
  jclass io = env->FindClass("javax/imageio/ImageIO");
  jclass file_class = env->FindClass("java/io/File");
  jmethodID read = env->GetStaticMethodID(io, "read", "(Ljava/io/File;)Ljava/awt/image/BufferedImage;");
  jmethodID file_init = env->GetMethodID(file_class, "<init>", "(Ljava/lang/String;)V");
  jmethodID of_image = env->GetStaticMethodID(j.gray, "of", "(Ljava/awt/image/BufferedImage;)Lorg/pellwick/GrayImage;");
  jmethodID levels = env->GetMethodID(j.gray, "levels", "()[I");
  jmethodID width = env->GetMethodID(j.gray, "width", "()I");
  jobject f = env->NewObject(file_class, file_init, env->NewStringUTF(file.c_str()));
  // Each step runs only when the one before it produced an object. ImageIO.read returns null for a
  // format it cannot read.
  jobject image = f ? env->CallStaticObjectMethod(io, read, f) : nullptr;
  jobject gray = image ? env->CallStaticObjectMethod(j.gray, of_image, image) : nullptr;
  // The exception is cleared so that one unreadable file leaves nothing pending. A pending
  // exception would make ready() false for every later benchmark.
  if (gray == nullptr || env->ExceptionCheck()) {
    env->ExceptionClear();
    return {};
  }
  // The height is derived from the array length. For example, a 512 by 512 photograph gives
  // 262,144 / 512 = 512.
  const auto pw = std::size_t(env->CallIntMethod(gray, width));
  auto array = static_cast<jintArray>(env->CallObjectMethod(gray, levels));
  std::vector<jint> all(std::size_t(env->GetArrayLength(array)));
  env->GetIntArrayRegion(array, 0, jsize(all.size()), all.data());
  const std::size_t ph = all.size() / pw;
  std::vector<std::uint8_t> px(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    // Modulo wraps both axes, so the photograph repeats. With a width of 512, pixel x = 600 reads
    // column 88. The cast keeps the low 8 bits of each level.
    for (std::size_t x = 0; x < w; ++x) px[y * w + x] = std::uint8_t(all[(y % ph) * pw + x % pw]);
  }
  return px;
}

// Copies the levels into a Java byte array once, builds one GrayImage, warms it up, and then times
// only cooccurrence() calls.
void java_levels(benchmark::State& state, const std::vector<std::uint8_t>& px, std::size_t w,
                 std::size_t h) {
  Jvm& j = jvm();
  if (!j.ready() || px.empty()) {
    state.SkipWithError("no JVM, or no org.pellwick.GrayImage on the class path");
    return;
  }
  JNIEnv* env = j.env;
  jbyteArray levels = env->NewByteArray(jsize(px.size()));
  // The bytes are copied unchanged into a signed jbyte array, so levels above 127 hold negative
  // values on the Java side.
  env->SetByteArrayRegion(levels, 0, jsize(px.size()), reinterpret_cast<const jbyte*>(px.data()));
  jobject image = env->CallStaticObjectMethod(j.gray, j.of, jint(w), jint(h), levels);
  // Compiled before it is timed, as in a batch.
  for (int i = 0; i < 30; ++i) env->DeleteLocalRef(env->CallObjectMethod(image, j.cooccurrence));
  for (auto _ : state) {
    jobject m = env->CallObjectMethod(image, j.cooccurrence);
    benchmark::DoNotOptimize(m);
    // Deleting each result's local reference keeps the JNI local table from growing over the many
    // iterations of one native call.
    env->DeleteLocalRef(m);
  }
  // Checked only after the loop, so an exception thrown during timing marks the whole row as an
  // error instead of reporting its numbers.
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    state.SkipWithError("Java threw");
  }
  env->DeleteLocalRef(image);
  env->DeleteLocalRef(levels);
  state.SetItemsProcessed(std::int64_t(state.iterations() * w * h));
}

// Times the 8-bit convenience entry, so each iteration includes the C interface's argument checks
// and runs with no mask.
void core_levels(benchmark::State& state, const std::vector<std::uint8_t>& px, std::size_t w,
                 std::size_t h) {
  if (px.empty()) {
    state.SkipWithError("no photograph");
    return;
  }
  std::vector<std::int64_t> counts(65536);
  for (auto _ : state) {
    pellwick_cooccurrence_u8(px.data(), w, h, w, nullptr, counts.data());
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * w * h));
}

// Debian's scikit-image photographs (package python3-skimage), or the PNG
// files named by PELLWICK_PHOTOS (separated by ':').
std::vector<std::string> photo_files() {
  // The default list, separated by ':' like PELLWICK_PHOTOS.
  std::string list = "/usr/lib/python3/dist-packages/skimage/data/camera.png:"
                     "/usr/lib/python3/dist-packages/skimage/data/astronaut.png:"
                     "/usr/lib/python3/dist-packages/skimage/data/coffee.png:"
                     "/usr/lib/python3/dist-packages/skimage/data/chelsea.png";
  if (const char* own = std::getenv("PELLWICK_PHOTOS")) list = own;
  std::vector<std::string> files;
  // Using <= lets the last piece be taken, and empty pieces are skipped. For "a:b" (size 3): at 0
  // the ':' is at 1, giving "a" and at = 2; then find fails, end = 3, giving "b" and at = 4, which
  // ends the loop.
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t end = std::min(list.find(':', at), list.size());
    if (end > at) files.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return files;
}

// An immediately invoked lambda runs during static initialisation, before BENCHMARK_MAIN's main
// parses the filter. It returns 0 only so that there is a value to initialise.
const int kRegistered = [] {
  for (const std::string& file : photo_files()) {
    // Photographs are run only at 9 megapixels.
    const Size s = kSizes[1];
    // A deque keeps elements in place when more are pushed, so each std::cref handed to a
    // benchmark stays valid. A vector could reallocate and leave those references dangling.
    static std::deque<std::vector<std::uint8_t>> photos;  // kept where they are
    // tiled_photo starts the JVM here at registration, even when the filter later excludes every
    // Java row.
    photos.push_back(tiled_photo(file, s.w, s.h));
    // Keeps the text after the last '/'. With no '/', npos + 1 wraps to 0 and the whole path is
    // kept.
    const std::string name = file.substr(file.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("photo/u8/java/9MP/" + name).c_str(), java_levels,
                                 std::cref(photos.back()), s.w, s.h)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("photo/u8/core/9MP/" + name).c_str(), core_levels,
                                 std::cref(photos.back()), s.w, s.h)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  for (const Size& s : kSizes) {
    // The lambdas capture the Size by value and call levels_of when they run, so only sizes that
    // pass the filter are generated.
    benchmark::RegisterBenchmark((std::string("count/u8/java/") + s.name).c_str(),
                                 [s](benchmark::State& state) { java_levels(state, levels_of(s), s.w, s.h); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("count/u8/core/") + s.name).c_str(),
                                 [s](benchmark::State& state) { core_levels(state, levels_of(s), s.w, s.h); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("count/u8/plain/") + s.name).c_str(), plain_u8, s)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("count/u16/core/") + s.name).c_str(), core_other, s,
                                 PELLWICK_U16)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((std::string("count/rgb8/core/") + s.name).c_str(), core_other, s,
                                 PELLWICK_RGB8)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();

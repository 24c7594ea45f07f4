// Hand-run measurement (not part of ctest): fetch_weather end to end against loopback HTTPS
// stand-ins, with the client built once as in the program. Prints the median wall time and the
// median bytes allocated per call (every malloc of the process, libcurl and OpenSSL included), plus the first (cold) call apart.
//   build/<dir>/tests/weather/weather_measure [calls]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/files.hpp"
#include "support/https_server.hpp"
#include "weather/weather.hpp"

namespace {
std::atomic<std::size_t> g_allocated{0};
}

// Every allocation of the process, libcurl's and OpenSSL's included: glibc's own entry points
// behind interposed ones that count the bytes asked for.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  g_allocated.fetch_add(n, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  g_allocated.fetch_add(n * size, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  g_allocated.fetch_add(n, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) {
  g_allocated.fetch_add(n, std::memory_order_relaxed);
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  g_allocated.fetch_add(n, std::memory_order_relaxed);
  *out = __libc_memalign(align, n);
  return *out ? 0 : 12;
}
void free(void* p) { __libc_free(p); }
}

int main(int argc, char** argv) {
  using namespace quorvel;
  using namespace quorvel::testing;
  const int calls = argc > 1 ? std::atoi(argv[1]) : 50;

  auto server = TestServer::start(TestServer::Scheme::Https);
  ScopedTestCa trust;
  server->on("/v1/forecast", TestResponse::json(read_file(fixture_path("weather/forecast.json")).value_or("")));
  server->on("/v1/air-quality", TestResponse::json(read_file(fixture_path("weather/air_quality.json")).value_or("")));
  server->on("/json/", TestResponse::json(R"({"latitude":52.52,"longitude":13.4,"city":"Berlin"})"));

  const HttpClient client = HttpClient::create(weather_client_options()).value();
  LastPlace last_place;
  WeatherSources sources;
  sources.fetch = [&client](const std::string& url) { return fetch_weather_json(client, url); };
  const std::string base = server->base_url();
  sources.services = {base, base, base, base, base};  // IP service 1 answers 404: the chain goes on
  sources.last_place = &last_place;

  std::vector<double> ms;
  std::vector<std::size_t> bytes;
  for (int i = 0; i <= calls; ++i) {
    const std::size_t before = g_allocated.load();
    const auto t0 = std::chrono::steady_clock::now();
    WeatherReport r = fetch_weather_body(std::nullopt, std::nullopt, std::nullopt, sources);
    const auto t1 = std::chrono::steady_clock::now();
    if (!r.available) {
      std::fprintf(stderr, "unexpected: %s\n", r.error.value_or("?").c_str());
      return 1;
    }
    const double took = std::chrono::duration<double, std::milli>(t1 - t0).count();
    if (i == 0) {
      std::printf("cold call: %.1f ms, %zu bytes allocated\n", took, g_allocated.load() - before);
      continue;
    }
    ms.push_back(took);
    bytes.push_back(g_allocated.load() - before);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(bytes.begin(), bytes.end());
  std::printf("warm calls: %d, median %.2f ms (min %.2f, max %.2f), median %zu bytes allocated per call\n", calls,
              ms[ms.size() / 2], ms.front(), ms.back(), bytes[bytes.size() / 2]);
  std::printf("requests per call: %zu\n", server->requests().size() / static_cast<std::size_t>(calls + 1));
  return 0;
}

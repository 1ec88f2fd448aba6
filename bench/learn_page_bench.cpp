// A class page with 60 members: built from its metadata, then rendered
// through the Learn layout.

#include <benchmark/benchmark.h>

#include "lumenar/model/encode.h"
#include "lumenar/render/learn_env.h"
#include "lumenar/transform/tests/page_inputs.h"

namespace {

using namespace lumenar;

// Measures how a documentation page for one class is made, as a whole and in two halves. The input
// is a symbol fixture; transform_delphi_symbol turns it into a page, to_value encodes the page
// with its context, and the template environment renders that value to HTML. The first benchmark
// times all three steps, the second stops after the encoding, and the third prepares the encoded
// value once and times the rendering alone.
void BM_ClassPage60Members(benchmark::State& state) {
  auto urls = std::make_shared<model::SymUrls>(transform::fixtures::site_urls());
  auto env = render::load_template_env(urls);
  if (!env.ok()) {
    state.SkipWithError(env.error().message().c_str());
    return;
  }
  const model::Site site{"Shapes", "index.html", std::nullopt};
  // 8 members of the fixture plus 52 generated methods.
  const transform::SymbolPageInput input = transform::fixtures::class_page(52);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Topic workers hand their input over; the copy is not part of the work.
    state.PauseTiming();
    transform::SymbolPageInput copy = input;
    state.ResumeTiming();
    const model::Page page = transform::transform_delphi_symbol(std::move(copy), urls->slugs);
    const model::PageContext ctx{page, "toc/Shapes.js", "Shapes", "toc/search-index.js", site};
    auto html = env->render("layout.html", model::to_value(ctx));
    if (!html.ok()) {
      state.SkipWithError(html.error().message().c_str());
      return;
    }
    // The size of a page is known after rendering, so the bytes are added up here and reported as
    // a total after the loop.
    bytes += html->size();
    benchmark::DoNotOptimize(html);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ClassPage60Members)->Unit(benchmark::kMicrosecond);

// The two halves on their own: building and encoding the page, rendering it.
void BM_BuildClassPage60Members(benchmark::State& state) {
  // A plain value is enough, as no template environment is loaded here to share it with.
  const model::SymUrls urls = transform::fixtures::site_urls();
  const model::Site site{"Shapes", "index.html", std::nullopt};
  const transform::SymbolPageInput input = transform::fixtures::class_page(52);
  for (auto _ : state) {
    state.PauseTiming();
    // The transform takes its input by move, so each iteration needs a fresh copy; it is made
    // while the clock is stopped.
    transform::SymbolPageInput copy = input;
    state.ResumeTiming();
    const model::Page page = transform::transform_delphi_symbol(std::move(copy), urls.slugs);
    // The encoding belongs to this half. The navigation fields stay empty, unlike in the full
    // benchmark, so the two halves need not add up exactly to its time.
    auto value = model::to_value(model::PageContext{page, std::nullopt, std::nullopt, std::nullopt, site});
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildClassPage60Members)->Unit(benchmark::kMicrosecond);

void BM_RenderClassPage60Members(benchmark::State& state) {
  auto urls = std::make_shared<model::SymUrls>(transform::fixtures::site_urls());
  auto env = render::load_template_env(urls);
  const model::Site site{"Shapes", "index.html", std::nullopt};
  const model::Page page = transform::transform_delphi_symbol(transform::fixtures::class_page(52), urls->slugs);
  // Encoded once before the loop and used again by each rendering, which keeps the transform and
  // the encoding out of the measured time.
  const auto ctx = model::to_value(model::PageContext{page, std::nullopt, std::nullopt, std::nullopt, site});
  for (auto _ : state) {
    auto html = env->render("layout.html", ctx);
    benchmark::DoNotOptimize(html);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderClassPage60Members)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

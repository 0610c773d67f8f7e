// Reading and writing a defaults domain of many keys, in both file forms. The time per key
// should stay flat as the domain grows (`BigO` reports the fitted complexity).
#include <Foundation/NSPropertyList.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

NSDictionary DomainOfKeys(std::int64_t count, bool binary) {
  NSDictionary domain;
  for (std::int64_t i = 0; i < count; ++i) {
    domain.setObject(NSNumber::numberWithInteger(i), "key-" + std::to_string(i));
  }
  // A NUL character only the binary form holds.
  if (binary) domain.setObject(std::string("a\0b", 3), "binary");
  return domain;
}

void ReadDomain(benchmark::State& state, bool binary) {
  const std::string file = NSPropertyListToFileData(DomainOfKeys(state.range(0), binary));
  for (auto _ : state) {
    std::optional<PropertyList> read = NSPropertyListFromXML(file);
    if (!read) state.SkipWithError("domain did not read back");
    benchmark::DoNotOptimize(read);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadXMLDomain(benchmark::State& state) {
  ReadDomain(state, false);
}
void BM_ReadBinaryDomain(benchmark::State& state) {
  ReadDomain(state, true);
}

void BM_WriteDomain(benchmark::State& state) {
  const NSDictionary domain = DomainOfKeys(state.range(0), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(NSPropertyListToFileData(domain));
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ReadXMLDomain)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 300000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinaryDomain)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 300000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDomain)
    ->ArgsProduct({{1 << 10, 1 << 14, 300000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

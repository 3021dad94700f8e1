// Helpers shared by the display-filter and date/time tests: moving filters through an in-memory stream
// and a structure-file section, and pinning the time zone.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "ZdBlob.h"
#include "ZdFilter.h"
#include "ZdTimeFilter.h"

namespace filtertest {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

// The bytes a filter writes to a stream (type code first).
inline std::string StreamBytes(const ZdFilter& filter) {
  ZdBlob blob;
  filter.Write(blob);
  return std::string(blob.GetBuffer(), blob.GetBufferSize());
}

// Reads a filter back the way its owners do: the type code chooses the class, which reads the rest.
inline std::unique_ptr<ZdFilter> ReadFilter(const std::string& bytes) {
  ZdBlob blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  auto filter = ZdFilter::Instantiate(blob.ReadInt());
  if (filter)
    filter->Read(blob);
  EXPECT_EQ(blob.GetPosition(), static_cast<int64_t>(bytes.size())) << "stream not read to its end";
  return filter;
}

// A blob holding the bytes after the type code, positioned at the ZdHeader.
inline std::unique_ptr<ZdBlob> HeaderStream(const std::string& bytes) {
  return std::make_unique<ZdBlob>(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Pins the time-zone bias for one test and restores the system's afterwards.
class FixedTimeZone {
public:
  explicit FixedTimeZone(int (*source)()) : previous_(ZdSetTimeZoneBiasSource(source)) {}
  ~FixedTimeZone() { ZdSetTimeZoneBiasSource(previous_); }
  FixedTimeZone(const FixedTimeZone&) = delete;
  FixedTimeZone& operator=(const FixedTimeZone&) = delete;

private:
  ZdTimeZoneBiasSource previous_;
};

inline int UtcBias() { return 0; }
// Five hours behind universal time (eastern standard time).
inline int Bias300() { return 300; }
// Five and a half hours ahead of universal time.
inline int BiasMinus330() { return -330; }

}  // namespace filtertest

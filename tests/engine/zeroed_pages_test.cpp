// Zero-filled page tables: every record is zero and writable, and a table
// gives back all it mapped when it is freed or assigned over.
#include "engine/zeroed_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kKB = 1024;

// Whether any page of [address, address + bytes) is still mapped.
bool AnyPageMapped(uintptr_t address, size_t bytes) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(1);
  for (size_t offset = 0; offset < bytes; offset += page) {
    errno = 0;
    if (mincore(reinterpret_cast<void*>(address + offset), page, resident.data()) == 0 || errno != ENOMEM) return true;
  }
  return false;
}

struct PageTableCase {
  const char* name;
  size_t bytes;
  PageUse use;
};

TEST(ZeroedPagesTest, TablesAreZeroWritableAndGiveBackAllTheyMapped) {
  const PageTableCase cases[] = {
      {"small sparse", 64 * kKB, PageUse::Sparse},
      {"small whole", 800 * kKB, PageUse::Whole},
      {"whole over several large pages", 5024 * kKB, PageUse::Whole},
      {"large sparse", 3 * kLargePage + 4 * kKB, PageUse::Sparse},
  };
  for (const PageTableCase& c : cases) {
    uintptr_t start = 0;
    {
      const ZeroedPages<uint64_t> table(c.bytes / sizeof(uint64_t), c.use);
      ASSERT_TRUE(table) << c.name;
      EXPECT_EQ(table.size(), c.bytes / sizeof(uint64_t)) << c.name;
      start = reinterpret_cast<uintptr_t>(table.get());
      for (size_t i = 0; i < table.size(); i += 509) EXPECT_EQ(table[i], 0u) << c.name << " record " << i;
      table[0] = 1;
      table[table.size() - 1] = 2;
    }
    EXPECT_FALSE(AnyPageMapped(start, c.bytes)) << c.name << ": pages left mapped after release";
  }
}

TEST(ZeroedPagesTest, AMoveHandsOverThePagesAndEmptiesTheSource) {
  ZeroedPages<uint32_t> source(kLargePage, PageUse::Whole);
  ASSERT_TRUE(source);
  source[7] = 7;
  const uint32_t* pages = source.get();
  ZeroedPages<uint32_t> taken(std::move(source));
  EXPECT_FALSE(source);
  EXPECT_EQ(source.size(), 0u);
  EXPECT_EQ(taken.get(), pages);
  EXPECT_EQ(taken[7], 7u);

  ZeroedPages<uint32_t> assigned(16);
  const auto oldPages = reinterpret_cast<uintptr_t>(assigned.get());
  assigned = std::move(taken);
  EXPECT_FALSE(taken);
  EXPECT_EQ(assigned.get(), pages);
  EXPECT_EQ(assigned.size(), kLargePage);
  EXPECT_FALSE(AnyPageMapped(oldPages, 16 * sizeof(uint32_t))) << "the table assigned over is given back";
}

}  // namespace

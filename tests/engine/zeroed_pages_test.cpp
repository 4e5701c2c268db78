// Zero-filled page tables: every record is zero and writable, large-page
// tables start on a large-page boundary, and a table gives back all it
// mapped, rounded-up tails and alignment slack included.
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
  size_t mappedBytes;  // what the table maps, rounded up or not
};

TEST(ZeroedPagesTest, TablesAreZeroWritableAlignedAndGiveBackAllTheyMapped) {
  const PageTableCase cases[] = {
      {"small sparse", 64 * kKB, PageUse::Sparse, 64 * kKB},
      {"small whole", 800 * kKB, PageUse::Whole, 800 * kKB},
      {"whole just under a large page", 1930 * kKB, PageUse::Whole, kLargePage},
      {"whole with a tail of a quarter or less", 5024 * kKB, PageUse::Whole, 3 * kLargePage},
      {"whole with a longer tail", 2368 * kKB, PageUse::Whole, 2368 * kKB},
      {"large sparse", 3 * kLargePage + 4 * kKB, PageUse::Sparse, 3 * kLargePage + 4 * kKB},
  };
  for (const PageTableCase& c : cases) {
    uintptr_t start = 0;
    {
      const ZeroedPages<uint64_t> table(c.bytes / sizeof(uint64_t), c.use);
      ASSERT_TRUE(table) << c.name;
      EXPECT_EQ(table.size(), c.bytes / sizeof(uint64_t)) << c.name;
      start = reinterpret_cast<uintptr_t>(table.get());
      if (c.use == PageUse::Whole && c.mappedBytes >= kLargePage) {
        EXPECT_EQ(start % kLargePage, 0u) << c.name;
      }
      for (size_t i = 0; i < table.size(); i += 509) EXPECT_EQ(table[i], 0u) << c.name << " record " << i;
      table[0] = 1;
      table[table.size() - 1] = 2;
      EXPECT_TRUE(AnyPageMapped(start + c.mappedBytes - 1, 1)) << c.name << ": the rounded-up tail is mapped";
    }
    EXPECT_FALSE(AnyPageMapped(start, c.mappedBytes)) << c.name << ": pages left mapped after release";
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

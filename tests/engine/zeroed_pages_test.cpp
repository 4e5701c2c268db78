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
  // Pages are probed one at a time because mincore fails with ENOMEM if any page in its range is
  // unmapped, so one call over the whole range would miss a partial leak.
  for (size_t offset = 0; offset < bytes; offset += page) {
    errno = 0;
    // Only ENOMEM proves a page is gone; any other failure counts as still mapped, so an
    // unexpected error fails the test.
    if (mincore(reinterpret_cast<void*>(address + offset), page, resident.data()) == 0 || errno != ENOMEM) return true;
  }
  return false;
}

// How many pages of the table are mapped.
template <typename T>
size_t MappedPages(const ZeroedPages<T>& table) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = table.size() * sizeof(T);
  // mincore writes one byte per page, so a part page at the end needs its own: with 4 KB pages, 12
  // MB and 40 bytes take 3073.
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  if (mincore(table.get(), bytes, resident.data()) != 0) return 0;
  size_t mapped = 0;
  // Only the lowest bit of each byte tells whether the page is resident; the others are reserved.
  for (const unsigned char r : resident) mapped += r & 1u;
  return mapped;
}

// Whether the system maps a range's pages on request (older kernels do not).
bool SystemMapsPagesOnRequest() {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  const bool maps = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
  munmap(probe, page);
  return maps;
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
    // Kept outside the inner block, whose end destroys the table before its old range is probed.
    uintptr_t start = 0;
    {
      const ZeroedPages<uint64_t> table(c.bytes / sizeof(uint64_t), c.use);
      ASSERT_TRUE(table) << c.name;
      EXPECT_EQ(table.size(), c.bytes / sizeof(uint64_t)) << c.name;
      start = reinterpret_cast<uintptr_t>(table.get());
      // A stride of 509 records is 4072 bytes, just under a 4 KB page, so no such page is skipped.
      for (size_t i = 0; i < table.size(); i += 509) EXPECT_EQ(table[i], 0u) << c.name << " record " << i;
      table[0] = 1;
      table[table.size() - 1] = 2;
    }
    EXPECT_FALSE(AnyPageMapped(start, c.bytes)) << c.name << ": pages left mapped after release";
  }
}

TEST(ZeroedPagesTest, WholeTablesAreMappedWhenMadeAndSparseOnesAtFirstTouch) {
  if (!SystemMapsPagesOnRequest()) GTEST_SKIP() << "the system maps pages only at first touch";
  // Five extra records, 40 bytes, run past the third large page, so the count must include a
  // partly used last page.
  const ZeroedPages<uint64_t> whole(3 * kLargePage / sizeof(uint64_t) + 5, PageUse::Whole);
  const ZeroedPages<uint64_t> sparse(3 * kLargePage / sizeof(uint64_t), PageUse::Sparse);
  ASSERT_TRUE(whole);
  ASSERT_TRUE(sparse);
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Counted before any record is read, since a read could itself map a page.
  EXPECT_EQ(MappedPages(whole), (whole.size() * sizeof(uint64_t) + page - 1) / page);
  EXPECT_EQ(whole[whole.size() - 1], 0u);
  EXPECT_EQ(MappedPages(sparse), 0u);
  sparse[sparse.size() - 1] = 1;
  EXPECT_GE(MappedPages(sparse), 1u);
  // The bound leaves room for a touch that brings in a whole large page, a third of this table.
  EXPECT_LT(MappedPages(sparse), sparse.size() * sizeof(uint64_t) / page) << "one touch maps only its own pages";
}

TEST(ZeroedPagesTest, AMoveHandsOverThePagesAndEmptiesTheSource) {
  // The size counts records, not bytes: 2097152 records of 4 bytes are 8 MB.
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
  // Taken before the assignment, after which the table no longer holds this address.
  const auto oldPages = reinterpret_cast<uintptr_t>(assigned.get());
  assigned = std::move(taken);
  EXPECT_FALSE(taken);
  EXPECT_EQ(assigned.get(), pages);
  EXPECT_EQ(assigned.size(), kLargePage);
  EXPECT_FALSE(AnyPageMapped(oldPages, 16 * sizeof(uint32_t))) << "the table assigned over is given back";
}

}  // namespace

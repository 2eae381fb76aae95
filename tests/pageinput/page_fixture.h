// Shared set-up of the page-input tests: the page state reset before and checked after every test, and a page
// encoded into the run-length image.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "pageinput/page_buffers.h"
#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "platform/memory/global_memory.h"
#include "tests/tools/page_image.h"

namespace kelvo::testing {

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPageStateForTests();
    m_blocks = platform::memory::LiveBlockCount();
  }
  void TearDown() override {
    ReleasePageBuffers();
    platform::memory::FailNthAllocation(0);
    EXPECT_EQ(platform::memory::LiveBlockCount(), m_blocks) << "page buffers left allocated";
    ResetPageStateForTests();
  }

  // Encodes the page at its resolution; polarity 0 stores it with set bits black.
  void Encode(const pages::Page& page, int polarity = 1) {
    ReleasePageBuffers();
    SetPageResolution(static_cast<short>(page.dpi));
    m_bits = pages::PackBottomUp(page, g_pPageImage);
    if (polarity == 0) {
      for (BYTE& b : m_bits) b = static_cast<BYTE>(~b);
      g_pPageImage->nPolarity = 0;
    }
    ASSERT_EQ(AllocatePageBuffers(), 1);
    ASSERT_GT(MakeRle(g_pPageImage, m_bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity), 0);
  }

  std::vector<BYTE> m_bits;
  std::size_t m_blocks = 0;
};

}  // namespace kelvo::testing

#pragma once
// The data sampling window made once, emptied before and after each test, with
// read batches of raw 32-bit microsecond stamps handed in as the device would.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data_sample_store.h"
#include "data_sampling_window.h"
#include "unattended_gate.h"

class SamplingWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Unattended::SetUnattended(true);
        window = CDataSamplingWindow::Instance();
        window->Clear();
        DataResizeStore(100);
        DataTimeStampBase = 0;
        DataTimeOffset = 0;
        DataUniformSpacing = false;
    }
    void TearDown() override {
        window->Clear();
        window->hide();
        DataTimeOffset = 0;
        Unattended::SetUnattended(false);
    }
    void Read(const std::vector<uint32_t>& stamps) {
        std::vector<uint8_t> raw(stamps.size() * 4);
        if (!stamps.empty()) std::memcpy(raw.data(), stamps.data(), raw.size());
        window->OnReadHSSDone(200000, raw.size(), raw.data());
    }
    CDataSamplingWindow* window = nullptr;
};

#pragma once
// An input injector that records every record handed to it, in order, with a primary screen of
// the test's size, and refuses the next records when asked.

#include "capture/IZEV_InputInjector.h"

#include <atomic>
#include <mutex>
#include <vector>

struct RecordingInjectorState
{
    std::mutex lock;
    std::vector<ZEV_InputRecord> records; // every record, refused ones too
    int refuseNext = 0;
    int restores = 0;
    uint32_t width = 1920;
    uint32_t height = 1080;
    int sizeReads = 0;
};

class RecordingInjector : public IZEV_InputInjector
{
public:
    explicit RecordingInjector(std::shared_ptr<RecordingInjectorState> state) : m_state(std::move(state)) {}

    bool Inject(const ZEV_InputRecord& record) override
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->records.push_back(record);
        if (m_state->refuseNext > 0) {
            --m_state->refuseNext;
            return false;
        }
        return true;
    }
    bool PrimarySize(uint32_t& width, uint32_t& height) override
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        ++m_state->sizeReads;
        width = m_state->width;
        height = m_state->height;
        return true;
    }
    void Restore() override
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        ++m_state->restores;
    }

private:
    std::shared_ptr<RecordingInjectorState> m_state;
};

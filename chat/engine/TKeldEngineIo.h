#pragma once
// The engine's I/O machinery of one transport session, and the default session factory. Used
// by the engine's own sources only.
#include "engine/TKeldEngine.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <thread>

struct TKeldEngine::TIoHolder
{
    std::atomic<bool> running{false};
    asio::io_context ioContext;
    asio::executor_work_guard<asio::io_context::executor_type> workGuard{asio::make_work_guard(ioContext)};
    std::thread thread; // started by the session's first send
};

// The secure transport's session; empty while the transport has none to offer, so that
// TKeldEngine::TalkInitialize reports that no session could be made.
TKeldTalkFactory keldDefaultTalkFactory();

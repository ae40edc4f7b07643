#pragma once
// The server's own threads that run pages: each keeps its page engine (one
// Lua state), and a job runs on one of them from start to end.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolva::server {

class PageEngine;

class WorkerPool {
public:
    using Job = std::function<void(PageEngine&)>;
    using EngineFactory = std::function<std::unique_ptr<PageEngine>()>;
    WorkerPool(int workers, EngineFactory factory);
    ~WorkerPool();
    void Submit(Job job);
    // Runs every job already submitted, then stops the threads.
    void Drain();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    void Run(EngineFactory factory);
};

}  // namespace tolva::server

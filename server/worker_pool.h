#pragma once
// The server's own threads that run pages: each keeps its page engine (one
// Lua state), and a job runs on one of them from start to end. A pool made
// without an engine factory runs plain tasks (the login checks).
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
    using Task = std::function<void()>;
    using EngineFactory = std::function<std::unique_ptr<PageEngine>()>;
    WorkerPool(int workers, EngineFactory factory);
    explicit WorkerPool(int workers);  // threads without page engines: SubmitTask only
    ~WorkerPool();
    void Submit(Job job);
    void SubmitTask(Task task);
    // Runs every job already submitted, then stops the threads.
    void Drain();

private:
    using Entry = std::function<void(PageEngine*)>;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    void Push(Entry entry);
    void Run(EngineFactory factory);
};

}  // namespace tolva::server

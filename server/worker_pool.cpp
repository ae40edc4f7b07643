/*
 * Runs queued entries on a fixed set of threads, in the order they are taken from one queue. Jobs
 * and plain tasks are wrapped into the same entry type, and each thread passes in the engine it
 * made for itself.
 */
#include "server/worker_pool.h"

#include "server/page_engine.h"

namespace tolva::server {

WorkerPool::WorkerPool(int workers, EngineFactory factory) {
    for (int i = 0; i < workers; ++i) m_threads.emplace_back([this, factory] { Run(factory); });
}

WorkerPool::WorkerPool(int workers) : WorkerPool(workers, EngineFactory()) {}

WorkerPool::~WorkerPool() { Drain(); }

void WorkerPool::Push(Entry entry) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(entry));
    }
    m_wake.notify_one();
}

void WorkerPool::Submit(Job job) {
    // Needs a pool whose factory yields an engine, since the pointer is dereferenced.
    Push([job = std::move(job)](PageEngine* engine) { job(*engine); });
}

void WorkerPool::SubmitTask(Task task) {
    Push([task = std::move(task)](PageEngine*) { task(); });
}

void WorkerPool::Drain() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so a worker about to wait can't miss it.
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    m_threads.clear();
}

void WorkerPool::Run(EngineFactory factory) {
    std::unique_ptr<PageEngine> engine = factory ? factory() : nullptr;
    for (;;) {
        Entry job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Woken with an empty queue means stopping; remaining entries run first.
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(engine.get());
    }
}

}  // namespace tolva::server

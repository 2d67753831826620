#pragma once

// Chunks of bytes handed from one thread to another, a few at a time: standard input
// read ahead of the gate, and its result written behind it, so that the pipes' copying
// runs beside the gating instead of between its blocks.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

class ChunkQueue
{
public:
    explicit ChunkQueue (size_t capacity) : most (capacity) {}

    // Waits for room. False once the queue is closed (nothing more is wanted).
    bool push (std::vector<char> chunk)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return chunks.size() < most || closed; });
        if (closed)
            return false;
        chunks.push_back (std::move (chunk));
        changed.notify_all();
        return true;
    }

    // Waits for a chunk; nothing once the queue is closed and empty.
    std::optional<std::vector<char>> pop()
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return ! chunks.empty() || closed; });
        if (chunks.empty())
            return std::nullopt;
        auto chunk = std::move (chunks.front());
        chunks.pop_front();
        ++taken;
        changed.notify_all();
        return chunk;
    }

    // Marks a popped chunk as dealt with.
    void done()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++finished;
        changed.notify_all();
    }

    // Waits until every chunk pushed so far has been popped and dealt with.
    void drain()
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return chunks.empty() && finished == taken; });
    }

    // Chunks that were used, for filling again: fresh megabytes cost a page fault for
    // every 4 KiB.
    void giveBack (std::vector<char> chunk)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (spares.size() < most)
            spares.push_back (std::move (chunk));
    }

    std::vector<char> spare (size_t size)
    {
        std::vector<char> chunk;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (! spares.empty())
            {
                chunk = std::move (spares.back());
                spares.pop_back();
            }
        }
        chunk.reserve (size);
        return chunk;
    }

    void close()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        closed = true;
        changed.notify_all();
    }

private:
    const size_t most;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<char>> chunks, spares;
    size_t taken = 0, finished = 0;
    bool closed = false;
};

// SPDX-License-Identifier: Apache-2.0
// One small class with the lock habits of the tree, and one mistake planted
// per MISTAKE_* macro. Compiled alone (-fsyntax-only) by
// lock_analysis_test.sh: clean without a macro, refused with each one.

#include "platform/thread/ThreadSafety.h"

#include <chrono>

namespace {

using talu::platform::thread::CondVar;
using talu::platform::thread::Mutex;
using talu::platform::thread::MutexLock;

// The annotations state the locking rules: m_entry is taken before m_mutex, and m_balance is
// touched only under m_mutex. balance(), deposit() and waitForChange() lock m_mutex themselves, so
// a caller must not already hold it. Each MISTAKE_ branch breaks one locking rule, and the #elif
// chain compiles in at most one of them.
class Account {
public:
    int balance() EXCLUDES(m_entry, m_mutex)
    {
        MutexLock lock(m_mutex);
        return m_balance;
    }

    void deposit(int amount) EXCLUDES(m_entry, m_mutex)
    {
        MutexLock entry(m_entry);
        MutexLock lock(m_mutex);
        addLocked(amount);
        m_changed.notifyAll();
    }

    bool waitForChange(std::chrono::steady_clock::time_point deadline) EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        return m_changed.waitUntil(m_mutex, deadline);
    }

#if defined(MISTAKE_UNLOCKED_READ)
    int peek()
    {
        return m_balance;
    }
#elif defined(MISTAKE_UNLOCKED_WRITE)
    void clear()
    {
        m_balance = 0;
    }
#elif defined(MISTAKE_REQUIRES_NOT_HELD)
    void depositQuickly(int amount)
    {
        // addLocked() requires m_mutex, which this method never takes.
        addLocked(amount);
    }
#elif defined(MISTAKE_ORDER)
    void depositBackwards(int amount)
    {
        MutexLock lock(m_mutex);
        // The reverse of the order that ACQUIRED_BEFORE declares on m_entry; deposit() shows the
        // declared one.
        MutexLock entry(m_entry);
        addLocked(amount);
    }
#elif defined(MISTAKE_EXCLUDED_HELD)
    int doubleCheck()
    {
        MutexLock lock(m_mutex);
        // balance() excludes m_mutex, which is still held here.
        return balance();
    }
#elif defined(MISTAKE_WAIT_UNLOCKED)
    void waitAnyway()
    {
        m_changed.wait(m_mutex);
    }
#elif defined(MISTAKE_LEFT_LOCKED)
    void forget()
    {
        // A bare lock() has no scope to end it, so the mutex is still held on return.
        m_mutex.lock();
    }
#endif

private:
    void addLocked(int amount) REQUIRES(m_mutex)
    {
        m_balance += amount;
    }

    Mutex m_entry ACQUIRED_BEFORE(m_mutex);
    Mutex m_mutex;
    CondVar m_changed;
    int m_balance GUARDED_BY(m_mutex) = 0;
};

}  // namespace

int main()
{
    Account account;
    account.deposit(1);
    return account.balance() == 1 ? 0 : 1;
}

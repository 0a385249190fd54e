#pragma once

#include <QDateTime>

#include <memory>

// Time is injected so that expiry, "not in the future" and issue instants can
// be tested at any date. Instants are whole seconds in local time.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The process-wide system clock.
    static std::shared_ptr<const Clock> system();
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};

// A clock that stays where a test puts it.
class FixedClock final : public Clock
{
public:
    explicit FixedClock(QDateTime agora) : m_agora(std::move(agora)) {}
    QDateTime now() const override { return m_agora; }
    void set(QDateTime agora) { m_agora = std::move(agora); }

private:
    QDateTime m_agora;
};

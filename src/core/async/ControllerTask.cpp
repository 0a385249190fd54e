#include "core/async/ControllerTask.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace {

// Enough for a few emissions, a CNPJ lookup, a key-store read and an export
// waiting at once; idle threads cost nothing but a stack.
constexpr int kThreadsBloqueantes = 8;

QThreadPool* criar(int threads, const char* nome)
{
    // Never deleted: workers may still be finishing when statics are torn
    // down at exit, and the process ends right after.
    auto* p = new QThreadPool;
    p->setObjectName(QString::fromLatin1(nome));
    p->setMaxThreadCount(threads);
    return p;
}

} // namespace

QThreadPool* ControllerTask::pool(Pool qual)
{
    static QThreadPool* const banco = criar(std::max(2, QThread::idealThreadCount()), "banco");
    static QThreadPool* const bloqueante = criar(kThreadsBloqueantes, "bloqueante");
    return qual == Pool::banco ? banco : bloqueante;
}

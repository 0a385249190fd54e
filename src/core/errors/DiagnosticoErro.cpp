/*
 * Turns a caught error into log text: its message, its dynamic type and the call stack at the
 * point of asking.
 */
#include "core/errors/DiagnosticoErro.h"

#include <QStringList>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <typeinfo>

namespace DiagnosticoErro {

QString texto(const std::exception& e)
{
    // The program's own exceptions build what() from their text form.
    return QString::fromUtf8(e.what());
}

QString texto(std::exception_ptr erro)
{
    // std::rethrow_exception requires a non-null pointer, so an empty one is answered before the
    // try.
    if (!erro)
        return QStringLiteral("erro desconhecido");
    try {
        std::rethrow_exception(erro);
    } catch (const std::exception& e) {
        return texto(e);
    } catch (...) {
        return QStringLiteral("erro desconhecido");
    }
}

QString nomeDoTipo(const std::exception& e)
{
    int status = 0;
    char* nome = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    // If demangling fails, the raw type name is used instead.
    const QString resultado = QString::fromUtf8(status == 0 && nome ? nome : typeid(e).name());
    std::free(nome); // NOLINT: __cxa_demangle allocates with malloc
    return resultado;
}

QString pilha()
{
    // At most 32 frames are kept; callers further out are cut off.
    void* quadros[32];
    const int n = backtrace(quadros, 32);
    char** nomes = backtrace_symbols(quadros, n);
    if (!nomes)
        return {};
    QStringList linhas;
    // Each name is copied into a QString before the block holding them is freed.
    for (int i = 0; i < n; ++i)
        linhas << QString::fromLocal8Bit(nomes[i]);
    std::free(nomes); // NOLINT: backtrace_symbols hands back one malloc'd block
    return linhas.join(QLatin1Char('\n'));
}

} // namespace DiagnosticoErro

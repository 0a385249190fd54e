/*
 * Rethrows the stored exception to learn its type, trying AppException first; a null pointer gives
 * empty text, since rethrowing null is undefined.
 */
#include "ui/mixins/TextoDoErro.h"

#include "core/errors/AppException.h"

QString textoDoErro(std::exception_ptr erro)
{
    if (!erro)
        return {};
    try {
        std::rethrow_exception(erro);
    } catch (const AppException& e) {
        return e.mensagem();
    } catch (const BaseException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro inesperado.");
    }
}

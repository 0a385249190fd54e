#include "ui/mixins/TextoDoErro.h"

#include "core/errors/AppException.h"
#include "data/repositories/CnpjDuplicadoException.h"
#include "platform/FileChooser.h"

QString textoDoErro(std::exception_ptr erro)
{
    if (!erro)
        return {};
    try {
        std::rethrow_exception(erro);
    } catch (const AppException& e) {
        return e.mensagem();
    } catch (const CnpjDuplicadoException& e) {
        return e.toString();
    } catch (const InvalidDataException& e) {
        return e.toString();
    } catch (const InvalidStateException& e) {
        return e.toString();
    } catch (const FileChooserException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro inesperado.");
    }
}

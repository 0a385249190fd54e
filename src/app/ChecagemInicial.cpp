/*
 * Looks up what it needs on the calling thread, then hands one background task to the blocking
 * pool with `contexto` as its owner.
 */
#include "app/ChecagemInicial.h"

#include "app/ServiceRegistry.h"
#include "core/async/ControllerTask.h"
#include "core/errors/DiagnosticoErro.h"
#include "core/logging/AppLogger.h"
#include "platform/Paths.h"
#include "services/arquivos/ArquivosPrivados.h"
#include "services/log/LogService.h"
#include "services/sefin/EnderecosRemotos.h"

namespace ChecagemInicial {
void iniciar(ServiceRegistry& registry, QObject* contexto)
{
    // Resolved here because the registry belongs to the UI thread; the task captures the service
    // and the paths by value.
    auto log = registry.findShared<LogService>();
    const QString documentos = Paths::documentsDir();
    const QString banco = Paths::arquivoBanco();
    ControllerTask::runBloqueante(
        contexto,
        [log, documentos, banco] {
            // Both checks share one task, so an exception here also skips the address check below.
            const int restringidos = ArquivosPrivados::restringirExistentes(documentos, banco);
            if (restringidos > 0)
                log->registrarSeguranca(ArquivosPrivados::mensagemRestringidos(restringidos));
            if (EnderecosRemotos::usaSimulador())
                log->registrarSeguranca(EnderecosRemotos::descricao());
        },
        [] {},
        [](std::exception_ptr erro) {
            // A failure is only logged and does not stop the program from starting.
            GetAppLogger::instance().info(QStringLiteral("[ChecagemInicial] falhou: ") +
                                          DiagnosticoErro::texto(erro));
        });
}
} // namespace ChecagemInicial

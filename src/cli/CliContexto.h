#pragma once

#include "core/errors/AppException.h"
#include "data/db/Records.h"

#include <QtGlobal>
#include <memory>

class AppDatabase;
class AppLogger;
class CancelamentoService;
class CertificadoMetaRepo;
class CertificadoService;
class EmissaoService;
class EmpresaRepo;
class ExportacaoRepo;
class ExportacaoService;
class LogService;
class NotaArquivoService;
class NotaRepo;
class ServicoRepo;
class TomadorRepo;

// The program's objects for one run of fiscora-cli, wired as the desktop's
// initial registrations wire them: the one database file, the platform key
// store, the national API through the FISCORA_* variables. Each is built at
// its first use, so a command that needs no database never opens one.
class CliContexto
{
public:
    CliContexto();
    ~CliContexto();
    CliContexto(const CliContexto&) = delete;
    CliContexto& operator=(const CliContexto&) = delete;

    // The developer log is not this front end's output: it stays quiet, so
    // that standard error carries only the program's messages.
    static const AppLogger& logger();

    AppDatabase& db();
    EmpresaRepo& empresas();
    TomadorRepo& tomadores();
    ServicoRepo& servicos();
    NotaRepo& notas();
    CertificadoMetaRepo& certificadoMeta();
    LogService& log();
    ExportacaoRepo& exportacoes();
    CertificadoService& certificados();
    NotaArquivoService& arquivos();
    EmissaoService& emissao();
    CancelamentoService& cancelamento();
    ExportacaoService& exportacao();

    // The active company; BusinessException without one.
    Empresa empresaAtiva();
    // NotFoundException when there is no such company.
    Empresa empresa(qint64 id);
    // NotFoundException when there is no such note.
    Nota nota(qint64 id);
    static NotFoundException notaNaoEncontrada(qint64 id);

private:
    struct Pecas;
    std::unique_ptr<Pecas> m;
};

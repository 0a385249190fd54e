/*
 * Runs the import as a chain of asynchronous steps: choose the file, read and parse it off the UI
 * thread, ask about a different CNPJ, show the differences, then hand the accepted texts to
 * ConfiguracaoController. importandoXml is raised at the start and lowered by _encerrarImportacao,
 * which cancellations, failures and successes all reach; failures pass through _falhou first, to
 * be logged and published in erroXml. Separately, the controller follows the loaded company and
 * looks up its last import in the activity log, using a generation counter to discard late
 * results.
 */
#include "ui/pages/configuracao/ImportacaoXmlController.h"

#include "core/async/ControllerTask.h"
#include "core/errors/AppException.h"
#include "core/errors/XmlImportException.h"
#include "core/logging/AppLogger.h"
#include "core/validators/CnpjValidator.h"
#include "data/db/CodeSets.h"
#include "platform/FileChooser.h"
#include "services/cadastros/EmpresaCadastro.h"
#include "services/log/LogService.h"
#include "ui/mixins/TextoDoErro.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

using Campo = EmpresaCadastro::Campo;

// The compared fields, in the order the comparison lists them; the label is
// also the field's key in the accepted set.
struct CampoComparado
{
    QString rotulo;
    Campo campo;
};

// Both the comparison and the selective filling walk this list, so a field added here takes part
// in both. Labels must stay unique, because an accepted label is matched back to its field by
// text.
const QList<CampoComparado>& comparados()
{
    static const QList<CampoComparado> lista = {
        {QStringLiteral("CNPJ"), Campo::cnpj},
        {QStringLiteral("Razão social"), Campo::razaoSocial},
        {QStringLiteral("Inscrição municipal"), Campo::inscricaoMunicipal},
        {QStringLiteral("Código IBGE"), Campo::codigoMunicipioIbge},
        {QStringLiteral("Simples Nacional"), Campo::opcaoSimplesNacional},
        {QStringLiteral("Regime especial"), Campo::regimeEspecialTributacao},
        {QStringLiteral("E-mail"), Campo::email},
        {QStringLiteral("Telefone"), Campo::telefone},
    };
    return lista;
}

// A chosen file larger than the reader takes is no NFS-e; reading it whole
// would only stall the import.
constexpr qint64 kTamanhoMaximoXml = NfseXmlParser::tamanhoMaximo;

QString mascararCnpj(const QString& cnpj)
{
    // Only a text of exactly 14 characters is masked; an empty or odd-sized one passes through
    // unchanged.
    return cnpj.size() == 14 ? CnpjValidator::format(cnpj) : cnpj;
}

// What the XML gives, as the form's texts. What it lacks stays absent, so
// applying it keeps the form's value; the special regime is the exception:
// a note without one says the company has none.
EmpresaCadastro::Textos textosDoXml(const PrestadorXml& p)
{
    EmpresaCadastro::Textos t;
    t.cnpj = mascararCnpj(p.cnpj);
    t.razaoSocial = p.razaoSocial;
    t.codigoMunicipioIbge = p.codigoMunicipioIbge;
    t.opcaoSimplesNacional = QString::number(p.opcaoSimplesNacional);
    // Without a regime this is a present but empty text rather than an absent one, which is what
    // makes it replace the form's value.
    t.regimeEspecialTributacao =
        p.regimeEspecialTributacao ? QString::number(*p.regimeEspecialTributacao) : QString();
    t.inscricaoMunicipal = p.inscricaoMunicipal;
    t.email = p.email;
    t.telefone = p.telefone;
    return t;
}

// How the comparison shows a value: "—" for none, a CNPJ masked, a code
// with its meaning.
QString comoMostrar(Campo campo, const std::optional<QString>& texto)
{
    // Absent and empty look the same here, so the comparison does not count them as different.
    if (!texto || texto->isEmpty())
        return QStringLiteral("\u2014");
    // A code that does not parse as a whole number is shown as it stands instead of being looked
    // up in the code set.
    bool numero = false;
    const qint64 codigo = texto->trimmed().toLongLong(&numero);
    switch (campo) {
    case Campo::cnpj:
        return mascararCnpj(*texto);
    case Campo::opcaoSimplesNacional:
        return numero ? OpcaoSimplesNacional::descricao(codigo) : *texto;
    case Campo::regimeEspecialTributacao:
        return numero ? RegimeEspecialTributacao::descricao(codigo) : *texto;
    default:
        return *texto;
    }
}

void registrarFalha(const QString& operacao, std::exception_ptr erro)
{
    GetAppLogger::instance().error(
        QStringLiteral("[ImportacaoXmlCtrl] ") + operacao + QStringLiteral(" falhou"), textoDoErro(erro));
}

} // namespace

ImportacaoXmlController::ImportacaoXmlController(std::shared_ptr<ConfiguracaoController> configuracao,
                                                 std::shared_ptr<LogService> logService, QObject* parent)
    : QObject(parent), m_configuracao(std::move(configuracao)), m_logService(std::move(logService))
{
    // A newly logged import changes the answer while the CNPJ stays the same, so the company
    // listener below would not notice it.
    connect(m_configuracao.get(), &ConfiguracaoController::importacaoRegistrada, this,
            &ImportacaoXmlController::carregarUltimaImportacao);
    // The time shown is the loaded company's: another company, another time.
    m_empresaObservada = m_configuracao->empresa.listen([this](const std::optional<Empresa>& e) {
        // Other changes to the same company would give the same log line, so only a change of CNPJ
        // triggers a new read. No company counts as an empty CNPJ, which is also the starting
        // value.
        const QString cnpj = e ? e->cnpj : QString();
        if (cnpj == m_cnpjDaUltimaImportacao)
            return;
        m_cnpjDaUltimaImportacao = cnpj;
        carregarUltimaImportacao();
    });
}

ImportacaoXmlController::~ImportacaoXmlController() = default;

void ImportacaoXmlController::importarXml(ConfirmarCnpjDivergente confirmarCnpjDivergente,
                                          MostrarComparativo mostrarComparativo, Resposta concluido)
{
    // Raised before the panel opens, so the whole import counts as running, including the time the
    // user spends choosing. The previous failure is cleared at the same moment.
    importandoXml.set(true);
    erroXml.set({});
    OpenFileOptions opcoes;
    opcoes.title = QStringLiteral("Selecionar XML da NFS-e");
    opcoes.allowedExtensions = {QStringLiteral("xml")};
    FileChooser::platform()->openFile(
        opcoes, this,
        [this, confirmarCnpjDivergente = std::move(confirmarCnpjDivergente),
         mostrarComparativo = std::move(mostrarComparativo),
         concluido](std::optional<QString> caminho) mutable {
            // No path means nothing was chosen: the import ends with false and leaves erroXml
            // empty.
            if (!caminho) {
                _encerrarImportacao(false, concluido);
                return;
            }
            _lerXml(*caminho, std::move(confirmarCnpjDivergente), std::move(mostrarComparativo), concluido);
        },
        [this, concluido](std::exception_ptr e) { _falhou(e, concluido); });
}

void ImportacaoXmlController::_lerXml(const QString& caminho, ConfirmarCnpjDivergente confirmarCnpjDivergente,
                                      MostrarComparativo mostrarComparativo, Resposta concluido)
{
    // The reader captures copies of the parser and the path, not the controller, so the blocking
    // work shares no state with the UI thread.
    auto ler = [parser = m_parser, caminho]() -> std::optional<PrestadorXml> {
        QFile arquivo(caminho);
        if (!arquivo.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("Não foi possível ler o arquivo selecionado."), std::nullopt,
                               arquivo.errorString());
        // Checked before readAll so that an oversized file is never loaded into memory. A file of
        // exactly the limit is still accepted.
        if (arquivo.size() > kTamanhoMaximoXml)
            throw AppException(NfseXmlParser::mensagemGrandeDemais());
        const QByteArray bytes = arquivo.readAll();
        return parser.extrairPrestador(bytes, QFileInfo(caminho).fileName());
    };
    ControllerTask::runBloqueante(
        this, std::move(ler),
        [this, confirmarCnpjDivergente = std::move(confirmarCnpjDivergente),
         mostrarComparativo = std::move(mostrarComparativo),
         concluido](std::optional<PrestadorXml> prestador) {
            // A parse that yields no company and throws nothing ends like a cancellation, without
            // a message.
            if (!prestador) {
                _encerrarImportacao(false, concluido);
                return;
            }
            const auto& atual = m_configuracao->empresa.get();
            // The raw CNPJs are compared and masked only for the question. With no company loaded
            // there is nothing to replace, so the question is skipped.
            if (atual && prestador->cnpj != atual->cnpj) {
                // The answer may come after the controller is gone; the guarded pointer turns it
                // into a no-op instead of a call on a destroyed object.
                QPointer<ImportacaoXmlController> self(this);
                confirmarCnpjDivergente(
                    mascararCnpj(prestador->cnpj), mascararCnpj(atual->cnpj),
                    [self, p = *prestador, mostrarComparativo, concluido](bool substituir) {
                        if (!self)
                            return;
                        if (!substituir) {
                            self->_encerrarImportacao(false, concluido);
                            return;
                        }
                        self->_continuarImportacao(p, mostrarComparativo, concluido);
                    });
                return;
            }
            _continuarImportacao(*prestador, mostrarComparativo, concluido);
        },
        [this, concluido](std::exception_ptr e) { _falhou(e, concluido); });
}

void ImportacaoXmlController::_continuarImportacao(const PrestadorXml& prestador,
                                                   const MostrarComparativo& mostrarComparativo,
                                                   const Resposta& concluido)
{
    // With no stored company, or no visible difference from it, there is nothing to choose, so the
    // data are applied whole. Identical data are applied too, because the form may hold typed
    // texts that differ from the stored ones, and the controller still receives the import.
    const auto campos = compararComCadastrado(prestador);
    if (!campos || campos->isEmpty()) {
        aplicarPrestador(prestador);
        _encerrarImportacao(true, concluido);
        return;
    }
    QPointer<ImportacaoXmlController> self(this);
    mostrarComparativo(*campos, [self, prestador, concluido](std::optional<QSet<QString>> aceitos) {
        if (!self)
            return;
        // Nothing means the user cancelled. An empty set is a different answer: it goes on, fills
        // no field and still ends with true.
        if (!aceitos) {
            self->_encerrarImportacao(false, concluido);
            return;
        }
        self->aplicarPrestadorSeletivo(prestador, *aceitos);
        self->_encerrarImportacao(true, concluido);
    });
}

void ImportacaoXmlController::_encerrarImportacao(bool aplicado, const Resposta& concluido)
{
    // The flag falls before the answer is given, so the callback already sees the import as
    // finished. An empty callback is allowed, as importarXml makes it optional.
    importandoXml.set(false);
    if (concluido)
        concluido(aplicado);
}

void ImportacaoXmlController::_falhou(std::exception_ptr erro, const Resposta& concluido)
{
    registrarFalha(QStringLiteral("importarXml"), erro);
    // Set before the import is closed, so whoever reacts to importandoXml falling can already read
    // the message.
    erroXml.set(mensagemErroXml(erro));
    _encerrarImportacao(false, concluido);
}

void ImportacaoXmlController::aplicarPrestador(const PrestadorXml& prestador)
{
    m_configuracao->aplicarImportacao(textosDoXml(prestador), prestador);
}

void ImportacaoXmlController::aplicarPrestadorSeletivo(const PrestadorXml& prestador,
                                                       const QSet<QString>& aceitos)
{
    // Starts from empty texts and copies only the accepted fields. With {"E-mail"} accepted, just
    // the e-mail is taken from the XML, and the other fields stay absent and leave the form alone.
    // The full XML data still go along as the second argument.
    const EmpresaCadastro::Textos doXml = textosDoXml(prestador);
    EmpresaCadastro::Textos escolhidos;
    for (const CampoComparado& c : comparados()) {
        if (aceitos.contains(c.rotulo))
            EmpresaCadastro::texto(escolhidos, c.campo) = EmpresaCadastro::texto(doXml, c.campo);
    }
    // Remembered even when nothing was accepted: the save still logs the import.
    m_configuracao->aplicarImportacao(escolhidos, prestador);
}

std::optional<QList<ComparativoCampo>>
ImportacaoXmlController::compararComCadastrado(const PrestadorXml& prestador) const
{
    // The stored company, not the form's current texts.
    const auto& atual = m_configuracao->empresa.get();
    if (!atual)
        return std::nullopt;
    const EmpresaCadastro::Textos cadastrados = EmpresaCadastro::textosDe(*atual);
    const EmpresaCadastro::Textos doXml = textosDoXml(prestador);
    QList<ComparativoCampo> divergentes;
    for (const CampoComparado& c : comparados()) {
        // Both sides are compared as displayed, not as stored. An empty stored e-mail and an XML
        // without one both become the dash and give no row, while simple codes 1 and 2 differ if
        // their descriptions do.
        const QString valorAtual = comoMostrar(c.campo, EmpresaCadastro::texto(cadastrados, c.campo));
        const QString valorXml = comoMostrar(c.campo, EmpresaCadastro::texto(doXml, c.campo));
        if (valorAtual != valorXml)
            divergentes.append({c.rotulo, valorAtual, valorXml, true});
    }
    return divergentes;
}

void ImportacaoXmlController::carregarUltimaImportacao()
{
    const auto& empresa = m_configuracao->empresa.get();
    // Advanced even when no company is loaded, so a read still running for the previous one is
    // invalidated. If read 4 is pending and the company changes, the counter becomes 5 and the
    // result of 4 is dropped on arrival.
    const quint64 geracao = ++m_geracaoUltima;
    if (!empresa) {
        ultimaImportacaoXml.set(std::nullopt);
        return;
    }
    // The log keeps no company id: the import's line names the CNPJ it stored.
    const QString prefixo = QStringLiteral("Importação XML: CNPJ ") + empresa->cnpj + QStringLiteral(",");
    ControllerTask::run(
        this,
        [logService = m_logService, prefixo]() -> std::optional<QDateTime> {
            for (const LogEntry& entrada : logService->listarRecentes()) {
                // The first match ends the search, so the result is the newest import only as long
                // as the list comes newest first. The prefix must keep the exact wording of the
                // logged detail; its closing comma stops a CNPJ from matching the start of a
                // longer text.
                if (entrada.acao == LogAcao::ImportXmlConfig && entrada.detalhe.startsWith(prefixo))
                    return entrada.ocorridaEm;
            }
            return std::nullopt;
        },
        [this, geracao](std::optional<QDateTime> quando) {
            if (geracao == m_geracaoUltima)
                ultimaImportacaoXml.set(quando);
        },
        [](std::exception_ptr e) { registrarFalha(QStringLiteral("carregarUltimaImportacao"), e); });
}

QString ImportacaoXmlController::mensagemErroXml(std::exception_ptr erro)
{
    // An exception_ptr can be examined only by throwing it again, so the handlers below sort the
    // failure by type. The pointer must not be null.
    try {
        std::rethrow_exception(erro);
    } catch (const XmlImportException& e) {
        switch (e.categoria()) {
        case XmlImportErroCategoria::arquivoNaoXml:
            return QStringLiteral(
                "Arquivo selecionado não é um XML válido. Selecione o XML da NFS-e emitida.");
        case XmlImportErroCategoria::xmlCorrompido:
            return QStringLiteral(
                "O XML está corrompido. Obtenha uma nova cópia do arquivo da nota e tente novamente.");
        case XmlImportErroCategoria::formatoNaoReconhecido:
            return QStringLiteral(
                "O formato do XML não é reconhecido como NFS-e do Sistema Nacional. Selecione um "
                "XML emitido pelo padrão nacional (www.nfse.gov.br).");
        // The missing fields are joined in the order the exception gives them: two fields A and B
        // read "A, B".
        case XmlImportErroCategoria::campoObrigatorioAusente:
            return QStringLiteral("O XML não contém o(s) campo(s) obrigatório(s): ") +
                   e.campos().join(QStringLiteral(", ")) +
                   QStringLiteral(". Preencha manualmente os campos destacados.");
        }
        // Reached when the category matches none of the cases; the exception's own message is
        // used.
        return e.mensagem();
    } catch (const FileChooserException&) {
        return QStringLiteral(
            "Acesso ao armazenamento negado. Conceda a permissão nas configurações do dispositivo "
            "para selecionar o arquivo.");
    } catch (...) {
        // Other failures, such as the AppException thrown while reading the file, get the general
        // error text.
        return textoDoErro(std::current_exception());
    }
}

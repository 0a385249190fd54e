/*
 * Simulates the national NFS-e service over mutual TLS. A POST first takes a queued scenario,
 * which may answer at once or alter what follows; otherwise _emitir or _registrarEvento unpacks
 * the XML, runs its checks in a fixed order, has NfseGerador build the signed document and stores
 * it in m_notas, where the GET routes find it. Notes, counters, scenarios and the request log are
 * shared between server threads and guarded by m_mutex. Environments 1 and 2 share one process but
 * keep separate notes and numbering. Call encerrar() before stopping the server, so that held
 * answers are released.
 */
#include "SefinNacionalSimulador.h"

#include "AssinaturaXml.h"
#include "CodigosErro.h"
#include "GzipBase64.h"
#include "NfseGerador.h"
#include "TabelasSim.h"
#include "XmlSim.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <libxml/tree.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace {

// NfseGerador writes the same text as verAplic in the documents; change both together.
const QString kVersaoAplicativo = QStringLiteral("SefinSim_1.0");
const char* const kTipoJson = "application/json; charset=utf-8";
// Event type of the cancellation, the only event the program sends.
const QString kCancelamento = QStringLiteral("101101");

// std::string is taken as UTF-8, which is how httplib hands over paths and bodies here.
QString qs(const std::string& texto)
{
    return QString::fromStdString(texto);
}

QByteArray json(const QJsonObject& objeto)
{
    return QJsonDocument(objeto).toJson(QJsonDocument::Compact);
}

// One error in the API's form; `minusculas` gives the member names of its
// published description instead of the ones its answers carry.
QJsonObject mensagemProcessamento(const QString& codigo, const QString& descricao, const QString& complemento,
                                  bool minusculas = false)
{
    QJsonObject erro;
    // Some refusals carry no code, only a text; the member is then left out, not sent empty.
    if (!codigo.isEmpty())
        erro.insert(minusculas ? QStringLiteral("codigo") : QStringLiteral("Codigo"), codigo);
    erro.insert(minusculas ? QStringLiteral("descricao") : QStringLiteral("Descricao"), descricao);
    if (!complemento.isEmpty())
        erro.insert(minusculas ? QStringLiteral("complemento") : QStringLiteral("Complemento"), complemento);
    return erro;
}

// Picks the first text available: the one given by a scenario, the official message, or a
// simulated one. A scenario may therefore use a code outside the table: "E9999" gives "Rejeição
// E9999 (simulada).".
QString descricaoDe(const QString& codigo, const QString& dada)
{
    if (!dada.isEmpty())
        return dada;
    const QString oficial = CodigosErro::descricao(codigo);
    return oficial.isEmpty() ? QStringLiteral("Rejeição ") + codigo + QStringLiteral(" (simulada).")
                             : oficial;
}

// What a client sent as the packed document of `membro`: the XML, or the reason it is not usable.
struct Corpo
{
    // Set only when both texts below are empty, so callers test those two before touching the
    // document.
    XmlSim::Documento doc;
    QString membroAusente; // the body is not a JSON object with this member as text
    QString falhaXml;      // the member does not unpack into well-formed XML
};

// Unpacks in three steps, JSON member, gzip in Base64, then XML, and stops at the first that
// fails. The two kinds of failure stay apart because callers answer them differently: a missing
// member gets an error without code, bad XML gets E1235.
Corpo lerCorpo(const std::string& corpo, const QString& membro)
{
    Corpo c;
    const QJsonDocument documento = QJsonDocument::fromJson(QByteArray::fromStdString(corpo));
    // A body that is not JSON, or is a JSON array, gives an empty object here, so the lookup
    // yields an undefined value and the single test below covers those cases too.
    const QJsonValue valor = documento.object().value(membro);
    if (!documento.isObject() || !valor.isString() || valor.toString().isEmpty()) {
        c.membroAusente = QStringLiteral("O corpo deve ser um objeto JSON com o membro \"") + membro +
                          QStringLiteral("\" (XML compactado em gzip e codificado em Base64).");
        return c;
    }
    const auto xml = GzipBase64::descompactar(valor.toString().toLatin1());
    if (!xml) {
        c.falhaXml = membro + QStringLiteral(" não é um gzip válido em Base64.");
        return c;
    }
    XmlSim::Leitura leitura = XmlSim::ler(*xml);
    if (!leitura.doc)
        c.falhaXml = QStringLiteral("XML malformado: ") + leitura.erro;
    c.doc = std::move(leitura.doc);
    return c;
}

// At most five schema complaints go into the answer; one wrong element can set off a long list of
// them.
QString primeirasQueixas(const QStringList& queixas)
{
    return queixas.mid(0, 5).join(QStringLiteral(" | "));
}

// The element of an event request that names its type: e101101 and the like.
xmlNode* elementoDoTipo(const xmlNode* infPedReg)
{
    // The whole name must match: "e" and exactly six digits. Text nodes and the other children of
    // infPedReg are passed over.
    static const QRegularExpression nome(QStringLiteral("^e\\d{6}$"));
    for (xmlNode* no = infPedReg ? infPedReg->children : nullptr; no; no = no->next)
        if (no->type == XML_ELEMENT_NODE && nome.match(qs(std::string(XmlSim::nomeLocal(no)))).hasMatch())
            return no;
    return nullptr;
}

const char* nomeOperacao(SefinNacionalSimulador::Operacao o)
{
    switch (o) {
    case SefinNacionalSimulador::Operacao::emissao:
        return "emissao";
    case SefinNacionalSimulador::Operacao::evento:
        return "evento";
    case SefinNacionalSimulador::Operacao::qualquer:
        break;
    }
    // Reached for qualquer. With no default label in the switch, the compiler can warn about a new
    // operation left out.
    return "qualquer";
}

// Used in both directions: cenarioDeJson turns names into types and the scenario listing turns
// types into names. A new type needs an entry here, a case in _aplicarCenario and a mention in the
// error text of cenarioDeJson.
const std::pair<SefinNacionalSimulador::TipoCenario, const char*> kTipos[] = {
    {SefinNacionalSimulador::TipoCenario::erro, "erro"},
    {SefinNacionalSimulador::TipoCenario::erroUnico, "erroUnico"},
    {SefinNacionalSimulador::TipoCenario::mensagem, "message"},
    {SefinNacionalSimulador::TipoCenario::erroInternoTexto, "texto500"},
    {SefinNacionalSimulador::TipoCenario::semNfse, "semNfse"},
    {SefinNacionalSimulador::TipoCenario::atraso, "atraso"},
    {SefinNacionalSimulador::TipoCenario::aceitaEAtrasa, "aceitaEAtrasa"},
    {SefinNacionalSimulador::TipoCenario::aceitaEDerruba, "aceitaEDerruba"},
    {SefinNacionalSimulador::TipoCenario::numeroDeOutro, "numeroDeOutro"},
};

} // namespace

// Loads what the server needs up front and throws std::runtime_error if a certificate list is
// empty or the key does not fit, so a bad setup shows at start and not at the first request.
SefinNacionalSimulador::SefinNacionalSimulador(Opcoes opcoes) : m_opcoes(std::move(opcoes))
{
    AssinaturaXml::inicializar();
    // These authorities serve twice: for the client certificate of the TLS handshake and for the
    // certificate inside each XML signature.
    m_casClientes = CertificadosSim::lerCertificados(m_opcoes.caClientesPem);
    if (m_casClientes.empty())
        throw std::runtime_error("nenhum certificado de autoridade para os certificados das empresas");
    m_cadeiaServidor = CertificadosSim::lerCertificados(m_opcoes.certificadoPem);
    if (m_cadeiaServidor.empty())
        throw std::runtime_error("certificado do servidor ilegível");
    m_chaveServidor = CertificadosSim::lerChave(m_opcoes.chavePem);
    // The first certificate of the file must be the server's own, the one this key belongs to; the
    // others are sent as its chain.
    if (!m_chaveServidor ||
        X509_check_private_key(m_cadeiaServidor.front().get(), m_chaveServidor.get()) != 1)
        throw std::runtime_error("chave do servidor ilegível ou de outro certificado");
    // Environment 1 is production and 2 the restricted one. A folder left empty gives no entry in
    // m_esquemas, and requests of that environment then skip the schema check.
    for (const auto& [ambiente, caminho] :
         {std::pair{1, m_opcoes.pastaXsdProducao}, std::pair{2, m_opcoes.pastaXsd}}) {
        if (caminho.isEmpty())
            continue;
        const QDir pasta(caminho);
        m_esquemas[ambiente] = Esquemas{
            std::make_unique<EsquemaXsd>(pasta.filePath(QStringLiteral("DPS_v1.01.xsd")).toStdString()),
            std::make_unique<EsquemaXsd>(
                pasta.filePath(QStringLiteral("pedRegEvento_v1.01.xsd")).toStdString())};
    }
    // The issued documents are signed with the server's own TLS key and certificate. Without a
    // table folder the generator starts from a default TabelasSim.
    m_gerador = std::make_unique<NfseGerador>(
        m_opcoes.pastaTabelas.isEmpty() ? TabelasSim() : TabelasSim(m_opcoes.pastaTabelas), m_chaveServidor,
        m_cadeiaServidor.front());
}

SefinNacionalSimulador::~SefinNacionalSimulador() = default;

// --- TLS and routes ---------------------------------------------------------

bool SefinNacionalSimulador::_configurarTls(SSL_CTX& contexto) const
{
    SSL_CTX_set_min_proto_version(&contexto, TLS1_2_VERSION);
    SSL_CTX_set_options(&contexto, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    if (SSL_CTX_use_certificate(&contexto, m_cadeiaServidor.front().get()) != 1)
        return false;
    // Index 0 is already installed as the server's certificate, so the chain starts at 1. The add1
    // call takes its own reference, which leaves the one in m_cadeiaServidor valid.
    for (std::size_t i = 1; i < m_cadeiaServidor.size(); ++i)
        if (SSL_CTX_add1_chain_cert(&contexto, m_cadeiaServidor[i].get()) != 1)
            return false;
    // The key goes in after the certificate, and the explicit check confirms that the two match.
    if (SSL_CTX_use_PrivateKey(&contexto, m_chaveServidor.get()) != 1 ||
        SSL_CTX_check_private_key(&contexto) != 1)
        return false;
    X509_STORE* loja = SSL_CTX_get_cert_store(&contexto);
    // Two separate lists: the store is what client certificates are verified against, while the
    // client CA list is only sent in the handshake, so that the client can choose a suitable
    // certificate.
    for (const auto& ca : m_casClientes) {
        if (X509_STORE_add_cert(loja, ca.get()) != 1 || SSL_CTX_add_client_CA(&contexto, ca.get()) != 1)
            return false;
    }
    // Like the API: no certificate, or one from an unknown authority, and the handshake fails.
    SSL_CTX_set_verify(&contexto, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // OpenSSL wants a session context when a server verifies clients and sessions may be resumed;
    // without one, a resumed connection can fail. The size leaves out the closing null byte.
    static const unsigned char sessao[] = "sefin-sim";
    SSL_CTX_set_session_id_context(&contexto, sessao, sizeof sessao - 1);
    return true;
}

std::unique_ptr<httplib::Server> SefinNacionalSimulador::criarServidor()
{
    // The TLS callback, the logger and the routes capture this object, so the simulator must
    // outlive the server it returns.
    auto servidor =
        std::make_unique<httplib::SSLServer>([this](SSL_CTX& contexto) { return _configurarTls(contexto); });
    // 16 MiB for the packed request, the same figure GzipBase64 applies to the unpacked document.
    servidor->set_payload_max_length(16 * 1024 * 1024);
    // httplib calls this once the answer is done, so the log holds the final status, including
    // answers a scenario produced. The handlers have released m_mutex by then.
    servidor->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        const QString cnpj = _cnpjDaConexao(req);
        if (m_opcoes.eco)
            std::fprintf(stderr, "[sefin-sim] %s %s -> %d (certificado %s)\n", req.method.c_str(),
                         req.path.c_str(), res.status, cnpj.isEmpty() ? "?" : cnpj.toUtf8().constData());
        const std::lock_guard trava(m_mutex);
        m_pedidos.push_back({req.method, req.path, res.status, cnpj});
    });
    // The prefix alone selects the environment: the same handlers serve both, and the number is
    // passed on to each check and lookup.
    _registrarRotas(*servidor, "/SefinNacional", 2);
    _registrarRotas(*servidor, "/producao/SefinNacional", 1);
    return servidor;
}

void SefinNacionalSimulador::_registrarRotas(httplib::Server& servidor, const std::string& prefixo,
                                             int ambiente)
{
    // After processing: answer, hold the answer, or drop the connection.
    const auto entregar = [this](httplib::Response& res, const Resposta& resposta, Depois depois,
                                 std::chrono::milliseconds atraso) {
        // The document has already been issued and stored at this point, because the caller
        // evaluates _emitir or _registrarEvento before calling this. The client may time out, yet
        // a later query finds the note.
        if (depois == Depois::atrasar && !_aguardar(atraso)) {
            res.status = 503;
            return;
        }
        if (depois == Depois::derrubar) {
            // A body announced and never sent: the client sees the
            // connection close in the middle of the answer.
            res.status = resposta.status;
            // The announced length is one more than the body, so it is never zero; the provider
            // returns false at once, which makes httplib give up the answer and close the
            // connection.
            res.set_content_provider(static_cast<size_t>(resposta.corpo.size()) + 1, resposta.tipo.c_str(),
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        _responder(res, resposta);
    };
    servidor.Post(
        prefixo + "/nfse", [this, ambiente, entregar](const httplib::Request& req, httplib::Response& res) {
            bool semNfse = false;
            bool deOutro = false;
            Depois depois = Depois::responder;
            // The scenario is taken before the request is looked at, so even a malformed request
            // uses up one turn.
            const std::optional<Cenario> cenario = _tomarCenario(Operacao::emissao);
            if (_aplicarCenario(cenario, ambiente, res, semNfse, &depois, &deOutro))
                return;
            // A delay of zero in the scenario means the simulator's default.
            entregar(res, _emitir(req, ambiente, semNfse, deOutro), depois,
                     cenario && cenario->atraso.count() > 0 ? cenario->atraso : m_opcoes.atrasoPadrao);
        });
    // The key segment accepts any text without a slash, so that a wrong key gets the service's own
    // JSON error and not a bare 404 from the router.
    servidor.Post(prefixo + R"(/nfse/([^/]+)/eventos)",
                  [this, ambiente, entregar](const httplib::Request& req, httplib::Response& res) {
                      bool semNfse = false;
                      Depois depois = Depois::responder;
                      const std::optional<Cenario> cenario = _tomarCenario(Operacao::evento);
                      // No deOutro is passed, so a numeroDeOutro scenario leaves an event
                      // unchanged.
                      if (_aplicarCenario(cenario, ambiente, res, semNfse, &depois))
                          return;
                      entregar(res, _registrarEvento(req, ambiente, qs(req.matches[1])), depois,
                               cenario && cenario->atraso.count() > 0 ? cenario->atraso
                                                                      : m_opcoes.atrasoPadrao);
                  });
    // Nine digits at most, so std::stoi cannot overflow: 999999999 still fits in an int.
    servidor.Get(prefixo + R"(/nfse/([^/]+)/eventos/(\d{1,9})/(\d{1,9}))",
                 [this, ambiente](const httplib::Request& req, httplib::Response& res) {
                     _responder(res, _consultarEvento(req, ambiente, qs(req.matches[1]),
                                                      std::stoi(req.matches[2]), std::stoi(req.matches[3])));
                 });
    servidor.Get(prefixo + R"(/nfse/([^/]+))",
                 [this, ambiente](const httplib::Request& req, httplib::Response& res) {
                     _responder(res, _consultarNfse(req, ambiente, qs(req.matches[1])));
                 });
    // httplib answers HEAD with the GET handler, leaving the body out.
    servidor.Get(prefixo + R"(/dps/([^/]+))",
                 [this, ambiente](const httplib::Request& req, httplib::Response& res) {
                     _responder(res, _consultarDps(req, ambiente, qs(req.matches[1])));
                 });
}

void SefinNacionalSimulador::_responder(httplib::Response& res, const Resposta& resposta)
{
    res.status = resposta.status;
    res.set_content(resposta.corpo.toStdString(), resposta.tipo.c_str());
}

QString SefinNacionalSimulador::_cnpjDaConexao(const httplib::Request& req)
{
    // A request over plain HTTP has no TLS state. It then has no CNPJ either.
    if (req.ssl == nullptr)
        return {};
    // The get0 call lends the certificate without adding a reference, so it must not be freed
    // here.
    return CertificadosSim::cnpjDoCertificado(SSL_get0_peer_certificate(req.ssl));
}

// --- scenarios ----------------------------------------------------------------

void SefinNacionalSimulador::adicionarCenario(Cenario cenario)
{
    // Such an entry would still be handed out once, because _tomarCenario copies first and
    // decrements afterwards.
    if (cenario.vezes < 1)
        return;
    const std::lock_guard trava(m_mutex);
    m_cenarios.push_back(std::move(cenario));
}

// Forgets notes, log, scenarios and counters in one go, so numbering starts again at 1. The
// shutdown flag is left as it is.
void SefinNacionalSimulador::limpar()
{
    const std::lock_guard trava(m_mutex);
    m_cenarios.clear();
    m_pedidos.clear();
    m_notas.clear();
    m_ultimoNNfse.clear();
    m_ultimoNDfse.clear();
}

void SefinNacionalSimulador::encerrar()
{
    {
        // The flag changes under the mutex so that a thread that has just tested it and is about
        // to sleep cannot miss the wake-up.
        const std::lock_guard trava(m_mutex);
        m_encerrando = true;
    }
    m_acordar.notify_all();
}

bool SefinNacionalSimulador::_aguardar(std::chrono::milliseconds atraso)
{
    std::unique_lock trava(m_mutex);
    // wait_for returns the predicate's value, true when shutdown ended the wait, hence the
    // negation. The mutex is free during the wait, so other requests go on. Once encerrar() has
    // run, later waits return false immediately.
    return !m_acordar.wait_for(trava, atraso, [this] { return m_encerrando; });
}

std::optional<SefinNacionalSimulador::Cenario> SefinNacionalSimulador::_tomarCenario(Operacao operacao)
{
    const std::lock_guard trava(m_mutex);
    // Oldest first: the first entry for this operation, or for either, is used. One with vezes 2
    // drops to 1 and stays; at the next use it drops to 0 and is removed.
    for (auto it = m_cenarios.begin(); it != m_cenarios.end(); ++it) {
        if (it->operacao != Operacao::qualquer && it->operacao != operacao)
            continue;
        // Copied before the decrement, because the erase below would destroy the entry.
        Cenario tomado = *it;
        if (--it->vezes <= 0)
            m_cenarios.erase(it);
        return tomado;
    }
    return std::nullopt;
}

// Returns true when the answer is complete and the handler must stop. False means the request is
// still to be processed, possibly with semNfse, depois or deOutro changed; the two pointers may be
// null.
bool SefinNacionalSimulador::_aplicarCenario(const std::optional<Cenario>& cenario, int ambiente,
                                             httplib::Response& res, bool& semNfse, Depois* depois,
                                             bool* deOutro)
{
    if (!cenario)
        return false;
    const Cenario& c = *cenario;
    QJsonObject corpo = _envelope(ambiente);
    // Only erro and erroUnico leave the switch by break and share the JSON answer at the end; the
    // other cases return from inside it.
    switch (c.tipo) {
    case TipoCenario::aceitaEAtrasa:
        if (depois)
            *depois = Depois::atrasar;
        return false;
    case TipoCenario::aceitaEDerruba:
        if (depois)
            *depois = Depois::derrubar;
        return false;
    case TipoCenario::numeroDeOutro:
        if (deOutro)
            *deOutro = true;
        return false;
    case TipoCenario::semNfse:
        semNfse = true;
        return false;
    case TipoCenario::atraso:
        // Here the wait comes before processing, unlike aceitaEAtrasa: nothing has been issued
        // while the client waits. A wait cut short by shutdown gives 503 and the request is not
        // processed.
        if (!_aguardar(c.atraso.count() > 0 ? c.atraso : m_opcoes.atrasoPadrao)) {
            res.status = 503;
            return true;
        }
        return false;
    case TipoCenario::erroInternoTexto:
        res.status = 500;
        res.set_content(
            (c.descricao.isEmpty() ? QStringLiteral("Falha durante o processamento do DPS") : c.descricao)
                .toStdString(),
            "text/plain; charset=utf-8");
        return true;
    case TipoCenario::mensagem:
        res.status = c.status;
        res.set_content(json(QJsonObject{{QStringLiteral("message"),
                                          c.descricao.isEmpty() ? QStringLiteral("An error has occurred.")
                                                                : c.descricao}})
                            .toStdString(),
                        kTipoJson);
        return true;
    case TipoCenario::erro:
        corpo.insert(QStringLiteral("erros"),
                     QJsonArray{mensagemProcessamento(c.codigo, descricaoDe(c.codigo, c.descricao), {},
                                                      c.minusculas)});
        break;
    case TipoCenario::erroUnico:
        // The member is "erro" with a single object, where the case above sends "erros" with an
        // array.
        corpo.insert(QStringLiteral("erro"),
                     mensagemProcessamento(c.codigo, descricaoDe(c.codigo, c.descricao), {}, c.minusculas));
        break;
    }
    res.status = c.status;
    res.set_content(json(corpo).toStdString(), kTipoJson);
    return true;
}

// Fills in defaults for what the JSON leaves out: either operation, type erro, status 400, one
// use. On failure it writes the reason through erro, which must not be null.
std::optional<SefinNacionalSimulador::Cenario> SefinNacionalSimulador::cenarioDeJson(const QJsonObject& j,
                                                                                     QString* erro)
{
    Cenario c;
    const QString operacao = j.value(QStringLiteral("operacao")).toString(QStringLiteral("qualquer"));
    if (operacao == QLatin1String("emissao"))
        c.operacao = Operacao::emissao;
    else if (operacao == QLatin1String("evento"))
        c.operacao = Operacao::evento;
    else if (operacao != QLatin1String("qualquer")) {
        *erro = QStringLiteral("operacao deve ser emissao, evento ou qualquer");
        return std::nullopt;
    }
    const QString tipo = j.value(QStringLiteral("tipo")).toString(QStringLiteral("erro"));
    bool conhecido = false;
    // Without a match c.tipo would keep its initial value, so the flag is what tells an unknown
    // name from a valid one.
    for (const auto& [valor, nome] : kTipos) {
        if (tipo == QLatin1String(nome)) {
            c.tipo = valor;
            conhecido = true;
        }
    }
    if (!conhecido) {
        *erro = QStringLiteral("tipo deve ser erro, erroUnico, message, texto500, semNfse, atraso, "
                               "aceitaEAtrasa, aceitaEDerruba ou numeroDeOutro");
        return std::nullopt;
    }
    c.codigo = j.value(QStringLiteral("codigo")).toString();
    c.descricao = j.value(QStringLiteral("descricao")).toString();
    c.minusculas = j.value(QStringLiteral("minusculas")).toBool(false);
    c.status = j.value(QStringLiteral("status")).toInt(400);
    c.vezes = j.value(QStringLiteral("vezes")).toInt(1);
    // Zero, also the result of a missing member, later stands for the default delay.
    c.atraso = std::chrono::milliseconds(j.value(QStringLiteral("atrasoMs")).toInteger(0));
    // A body that is not JSON ends here: it reads as an empty object, takes the default type erro
    // and has no code.
    if ((c.tipo == TipoCenario::erro || c.tipo == TipoCenario::erroUnico) && c.codigo.isEmpty()) {
        *erro = QStringLiteral("um cenário de erro precisa de codigo");
        return std::nullopt;
    }
    if (c.vezes < 1 || c.status < 100 || c.status > 599 || c.atraso.count() < 0) {
        *erro = QStringLiteral("vezes deve ser positivo, status entre 100 e 599 e atrasoMs não negativo");
        return std::nullopt;
    }
    return c;
}

// Control routes for tests: queue and list scenarios, read the request log and the issued notes,
// and reset everything. They can go on a different server from the simulated API, since they work
// only on this object's state.
void SefinNacionalSimulador::registrarControle(httplib::Server& servidor)
{
    servidor.Post("/_sim/sefin/cenarios", [this](const httplib::Request& req, httplib::Response& res) {
        QString erro;
        const auto cenario =
            cenarioDeJson(QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object(), &erro);
        if (!cenario) {
            res.status = 400;
            res.set_content(json(QJsonObject{{QStringLiteral("erro"), erro}}).toStdString(), kTipoJson);
            return;
        }
        adicionarCenario(*cenario);
        // Locked only now because adicionarCenario takes the same mutex itself. The count can
        // therefore include scenarios that other requests queued in between.
        const std::lock_guard trava(m_mutex);
        res.status = 201;
        res.set_content(json(QJsonObject{{QStringLiteral("pendentes"), static_cast<int>(m_cenarios.size())}})
                            .toStdString(),
                        kTipoJson);
    });
    servidor.Get("/_sim/sefin/cenarios", [this](const httplib::Request&, httplib::Response& res) {
        QJsonArray lista;
        const std::lock_guard trava(m_mutex);
        for (const Cenario& c : m_cenarios) {
            QString tipo;
            // Turns the type back into its name through the table that cenarioDeJson reads, so a
            // listed name can be posted again.
            for (const auto& [valor, nome] : kTipos)
                if (valor == c.tipo)
                    tipo = QString::fromLatin1(nome);
            lista.append(
                QJsonObject{{QStringLiteral("operacao"), QString::fromLatin1(nomeOperacao(c.operacao))},
                            {QStringLiteral("tipo"), tipo},
                            {QStringLiteral("codigo"), c.codigo},
                            {QStringLiteral("vezes"), c.vezes}});
        }
        res.set_content(QJsonDocument(lista).toJson(QJsonDocument::Compact).toStdString(), kTipoJson);
    });
    servidor.Get("/_sim/sefin/pedidos", [this](const httplib::Request&, httplib::Response& res) {
        QJsonArray lista;
        const std::lock_guard trava(m_mutex);
        for (const Pedido& p : m_pedidos)
            lista.append(QJsonObject{{QStringLiteral("metodo"), qs(p.metodo)},
                                     {QStringLiteral("caminho"), qs(p.caminho)},
                                     {QStringLiteral("status"), p.status},
                                     {QStringLiteral("cnpjCertificado"), p.cnpjCertificado}});
        res.set_content(QJsonDocument(lista).toJson(QJsonDocument::Compact).toStdString(), kTipoJson);
    });
    servidor.Get("/_sim/sefin/notas", [this](const httplib::Request&, httplib::Response& res) {
        QJsonArray lista;
        const std::lock_guard trava(m_mutex);
        // nNFSe goes out as text, like the element in the XML, and not as a JSON number.
        for (const Nota& n : m_notas)
            lista.append(QJsonObject{{QStringLiteral("ambiente"), n.ambiente},
                                     {QStringLiteral("chaveAcesso"), n.chave},
                                     {QStringLiteral("idDps"), n.idDps},
                                     {QStringLiteral("nNFSe"), QString::number(n.nNfse)},
                                     {QStringLiteral("cnpj"), n.cnpj},
                                     {QStringLiteral("cancelada"), n.cancelada}});
        res.set_content(QJsonDocument(lista).toJson(QJsonDocument::Compact).toStdString(), kTipoJson);
    });
    servidor.Delete("/_sim/sefin", [this](const httplib::Request&, httplib::Response& res) {
        limpar();
        res.status = 204;
    });
}

// --- answers ------------------------------------------------------------------

QJsonObject SefinNacionalSimulador::_envelope(int ambiente) const
{
    // The members common to the JSON answers of the API routes. Accepted requests overwrite
    // dataHoraProcessamento afterwards with the time written in the document.
    return QJsonObject{
        {QStringLiteral("tipoAmbiente"), ambiente},
        {QStringLiteral("versaoAplicativo"), kVersaoAplicativo},
        {QStringLiteral("dataHoraProcessamento"), NfseGerador::dataHora(QDateTime::currentDateTime())}};
}

// The emission route's form of refusal: an "erros" array, with the DPS identifier when it is
// already known.
SefinNacionalSimulador::Resposta SefinNacionalSimulador::_rejeicaoDps(int ambiente, const QString& idDps,
                                                                      const QString& codigo,
                                                                      const QString& complemento,
                                                                      int status) const
{
    QJsonObject corpo = _envelope(ambiente);
    if (!idDps.isEmpty())
        corpo.insert(QStringLiteral("idDPS"), idDps);
    corpo.insert(QStringLiteral("erros"),
                 QJsonArray{mensagemProcessamento(codigo, descricaoDe(codigo, {}), complemento)});
    return {status, json(corpo)};
}

// The form used by events and queries: a single "erro" object and the text as the caller gives it.
// An empty code or complement is left out.
SefinNacionalSimulador::Resposta SefinNacionalSimulador::_rejeicaoUnica(int ambiente, int status,
                                                                        const QString& codigo,
                                                                        const QString& descricao,
                                                                        const QString& complemento) const
{
    QJsonObject corpo = _envelope(ambiente);
    corpo.insert(QStringLiteral("erro"), mensagemProcessamento(codigo, descricao, complemento));
    return {status, json(corpo)};
}

// Points into m_notas, so the caller must hold m_mutex and drop the pointer before the list
// changes.
const SefinNacionalSimulador::Nota* SefinNacionalSimulador::_nota(int ambiente, const QString& chave) const
{
    for (const Nota& n : m_notas)
        if (n.ambiente == ambiente && n.chave == chave)
            return &n;
    return nullptr;
}

// Checks run from the outside in: packing, schema, signature, certificates, environment, Id, date
// and duplicate. The first failure is the only one reported, so the order decides which code a DPS
// with several errors receives.
SefinNacionalSimulador::Resposta SefinNacionalSimulador::_emitir(const httplib::Request& req, int ambiente,
                                                                 bool semNfse, bool deOutro)
{
    // Held for the whole emission, so the duplicate test and the insertion are one step: of two
    // simultaneous requests with the same DPS, the second gets E0014.
    const std::lock_guard trava(m_mutex);
    Corpo corpo = lerCorpo(req.body, QStringLiteral("dpsXmlGZipB64"));
    if (!corpo.membroAusente.isEmpty()) {
        QJsonObject resposta = _envelope(ambiente);
        resposta.insert(QStringLiteral("erros"),
                        QJsonArray{mensagemProcessamento({}, corpo.membroAusente, {})});
        return {400, json(resposta)};
    }
    if (!corpo.falhaXml.isEmpty())
        return _rejeicaoDps(ambiente, {}, QStringLiteral("E1235"), corpo.falhaXml);
    xmlDoc* doc = corpo.doc.get();
    const xmlNode* raiz = XmlSim::raiz(doc);
    xmlNode* inf = XmlSim::filho(raiz, "infDPS");
    const QString idDps = XmlSim::atributo(inf, "Id");
    // The Id is read before this test so that even this refusal can name the DPS when it has one.
    if (XmlSim::nomeLocal(raiz) != "DPS" || !XmlSim::noNamespace(raiz, XmlSim::kNamespaceNfse) ||
        inf == nullptr)
        return _rejeicaoDps(ambiente, idDps, QStringLiteral("E1235"),
                            QStringLiteral("A raiz do documento deve ser DPS, no namespace ") +
                                QString::fromLatin1(XmlSim::kNamespaceNfse) + QLatin1Char('.'));
    // With no entry for this environment the document goes on to the signature check without
    // schema validation.
    if (const auto esquemas = m_esquemas.find(ambiente); esquemas != m_esquemas.end()) {
        const QStringList queixas = esquemas->second.dps->validar(doc);
        if (!queixas.isEmpty())
            return _rejeicaoDps(ambiente, idDps, QStringLiteral("E1235"), primeirasQueixas(queixas));
    }

    const auto assinatura = AssinaturaXml::verificar(doc, inf);
    if (assinatura.resultado == AssinaturaXml::Verificacao::Resultado::ausente)
        return _rejeicaoDps(ambiente, idDps, QStringLiteral("E0717"));
    if (assinatura.resultado == AssinaturaXml::Verificacao::Resultado::invalida)
        return _rejeicaoDps(ambiente, idDps, QStringLiteral("E0714"), assinatura.detalhe);
    // An intact signature is not enough: its certificate must also chain to one of the accepted
    // authorities. An empty string means that it does.
    const QString cadeia = CertificadosSim::verificarCadeia(assinatura.certificado.get(), m_casClientes);
    if (!cadeia.isEmpty())
        return _rejeicaoDps(ambiente, idDps, QStringLiteral("E0715"), cadeia);

    const xmlNode* prest = XmlSim::filho(inf, "prest");
    const QString cnpj = XmlSim::textoEm(prest, {"CNPJ"}).trimmed();
    const QString cpf = XmlSim::textoEm(prest, {"CPF"}).trimmed();
    // The provider is identified by CNPJ or, when that is absent, by CPF; the comparisons below
    // use whichever was found.
    const QString inscricao = cnpj.isEmpty() ? cpf : cnpj;
    const QString cnpjAssinatura = CertificadosSim::cnpjDoCertificado(assinatura.certificado.get());
    if (cnpjAssinatura.isEmpty() || cnpjAssinatura != inscricao)
        return _rejeicaoDps(ambiente, idDps, QStringLiteral("E0718"),
                            QStringLiteral("Certificado da assinatura: ") +
                                (cnpjAssinatura.isEmpty() ? QStringLiteral("sem CNPJ") : cnpjAssinatura) +
                                QStringLiteral("; emitente da DPS: ") + inscricao + QLatin1Char('.'));
    const QString cnpjConexao = _cnpjDaConexao(req);
    // The connection's certificate is checked apart from the signature's. They may be different
    // certificates, as long as both carry the provider's number. This refusal has no code and uses
    // status 403.
    if (cnpjConexao != inscricao) {
        QJsonObject resposta = _envelope(ambiente);
        resposta.insert(QStringLiteral("idDPS"), idDps);
        resposta.insert(
            QStringLiteral("erros"),
            QJsonArray{mensagemProcessamento(
                {},
                QStringLiteral("Certificado digital da transmissão inválido ou fora dos padrões da NFS-e."),
                QStringLiteral("O certificado da conexão (") +
                    (cnpjConexao.isEmpty() ? QStringLiteral("sem CNPJ") : cnpjConexao) +
                    QStringLiteral(") não é do emitente da DPS (") + inscricao + QStringLiteral(")."))});
        return {403, json(resposta)};
    }

    if (XmlSim::textoEm(inf, {"tpAmb"}).trimmed() != QString::number(ambiente))
        return _rejeicaoDps(ambiente, idDps, QStringLiteral("E0006"),
                            QStringLiteral("Ambiente de recebimento: ") + QString::number(ambiente) +
                                QLatin1Char('.'));
    const QString cLocEmi = XmlSim::textoEm(inf, {"cLocEmi"}).trimmed();
    const QString serie = XmlSim::textoEm(inf, {"serie"}).trimmed();
    const QString nDps = XmlSim::textoEm(inf, {"nDPS"}).trimmed();
    // "DPS" + municipality (7) + type (1) + registration (14) + series (5) + number (15), where
    // type is 1 for CPF and 2 for CNPJ. Series "1" becomes "00001" and number "42" becomes
    // "000000000000042".
    const QString idEsperado =
        QStringLiteral("DPS") + cLocEmi + (cnpj.isEmpty() ? QLatin1Char('1') : QLatin1Char('2')) +
        inscricao.rightJustified(14, QLatin1Char('0')) + serie.rightJustified(5, QLatin1Char('0')) +
        nDps.rightJustified(15, QLatin1Char('0'));
    if (idDps != idEsperado)
        return _rejeicaoDps(ambiente, idDps, QStringLiteral("E0004"),
                            QStringLiteral("Esperado: ") + idEsperado + QLatin1Char('.'));
    const QDateTime agora = QDateTime::currentDateTime();
    const QDateTime dhEmi = QDateTime::fromString(XmlSim::textoEm(inf, {"dhEmi"}).trimmed(), Qt::ISODate);
    // Both sides are compared as instants, so the offset written in the DPS does not matter. An
    // unreadable date is refused with the same code.
    if (!dhEmi.isValid() || dhEmi > agora)
        return _rejeicaoDps(ambiente, idDps, QStringLiteral("E0008"),
                            QStringLiteral("dhProc: ") + NfseGerador::dataHora(agora) + QLatin1Char('.'));
    // Kept as numbers so that "1" and "00001" count as the same series in the duplicate test.
    const qint64 serieNumero = serie.toLongLong();
    const qint64 numero = nDps.toLongLong();
    // Numbers, builds and signs one NFS-e but does not store it; the caller adds it to m_notas.
    // The normal path and the numeroDeOutro scenario both go through here.
    const auto gerar = [&](xmlDoc* dps, const QDateTime& instante) {
        Nota nota;
        nota.ambiente = ambiente;
        nota.idDps = idDps;
        nota.cnpj = inscricao;
        nota.cLocEmi = cLocEmi;
        nota.serie = serieNumero;
        nota.nDps = numero;
        // A counter per environment and provider. A new map entry starts at 0, so the first NFS-e
        // is number 1.
        nota.nNfse = ++m_ultimoNNfse[{ambiente, inscricao}];
        NfseGerador::Emissao emissao;
        emissao.nNFSe = nota.nNfse;
        // nDFSe counts documents of one environment across companies, and events draw from the
        // same counter.
        emissao.nDFSe = ++m_ultimoNDfse[ambiente];
        // Drops the milliseconds, since the documents show whole seconds: 09:15:30.750 becomes
        // 09:15:30.
        emissao.dhProc = instante.addMSecs(-instante.time().msec());
        emissao.nomeEmitente = CertificadosSim::nomeDoCertificado(assinatura.certificado.get());
        emissao.aliquotaPadrao = m_opcoes.aliquotaPadrao;
        // Nine random digits, zero-padded to the fixed width that the access key needs.
        const QString codigoNumerico = QStringLiteral("%1").arg(
            QRandomGenerator::global()->bounded(1'000'000'000), 9, 10, QLatin1Char('0'));
        emissao.chave = NfseGerador::chaveAcesso(cLocEmi, inscricao, cnpj.isEmpty(), nota.nNfse,
                                                 emissao.dhProc, codigoNumerico);
        nota.chave = emissao.chave;
        nota.xml = m_gerador->gerarNfse(dps, emissao);
        return std::make_pair(nota, emissao);
    };
    if (deOutro) {
        // The same number, issued a minute ago by another system of the same
        // company for another service: one real more.
        XmlSim::Leitura copia = XmlSim::ler(XmlSim::serializar(doc));
        xmlNode* vServ = XmlSim::caminho(XmlSim::filho(XmlSim::raiz(copia.doc.get()), "infDPS"),
                                         {"valores", "vServPrest", "vServ"});
        if (vServ != nullptr) {
            // "1500.00" becomes "1501.00", always with two decimals so that lerDinheiro can read
            // it.
            const QString maior = QString::number(XmlSim::texto(vServ).toDouble() + 1.0, 'f', 2);
            xmlNodeSetContent(vServ, reinterpret_cast<const xmlChar*>(maior.toUtf8().constData()));
        }
        // The other note carries the same DPS Id, so the loop below refuses the client's request
        // with E0014, and a query by that Id then returns the other note's key.
        m_notas.push_back(gerar(copia.doc.get(), QDateTime::currentDateTime().addSecs(-60)).first);
    }
    // A duplicate is the same environment, provider, municipality, series and number. The key of
    // the existing note goes into the answer, so the client can fetch it.
    for (const Nota& n : m_notas) {
        if (n.ambiente == ambiente && n.cnpj == inscricao && n.cLocEmi == cLocEmi && n.serie == serieNumero &&
            n.nDps == numero)
            return _rejeicaoDps(ambiente, idDps, QStringLiteral("E0014"),
                                QStringLiteral("NFS-e já gerada: ") + n.chave + QLatin1Char('.'));
    }

    auto [nota, emissao] = gerar(doc, agora);

    QJsonObject resposta = _envelope(ambiente);
    // Replaces the envelope's time, so that the JSON and the dhProc inside the NFS-e agree.
    resposta.insert(QStringLiteral("dataHoraProcessamento"), NfseGerador::dataHora(emissao.dhProc));
    resposta.insert(QStringLiteral("idDps"), idDps);
    resposta.insert(QStringLiteral("chaveAcesso"), nota.chave);
    // Only the answer lacks the document: the note is stored complete, and the client can still
    // fetch it by its key.
    if (!semNfse)
        resposta.insert(QStringLiteral("nfseXmlGZipB64"),
                        QString::fromLatin1(GzipBase64::compactar(nota.xml)));
    m_notas.push_back(std::move(nota));
    return {201, json(resposta)};
}

// Follows the order of _emitir, with the event codes, and then needs a stored note to act on.
// Refusals use the single "erro" form.
SefinNacionalSimulador::Resposta SefinNacionalSimulador::_registrarEvento(const httplib::Request& req,
                                                                          int ambiente, const QString& chave)
{
    // Held to the end, because nota below points into m_notas and two cancellations of one note
    // must not both pass the test.
    const std::lock_guard trava(m_mutex);
    const auto rejeitar = [&](const QString& codigo, const QString& complemento = {}) {
        return _rejeicaoUnica(ambiente, 400, codigo, descricaoDe(codigo, {}), complemento);
    };
    Corpo corpo = lerCorpo(req.body, QStringLiteral("pedidoRegistroEventoXmlGZipB64"));
    if (!corpo.membroAusente.isEmpty())
        return _rejeicaoUnica(ambiente, 400, {}, corpo.membroAusente);
    if (!corpo.falhaXml.isEmpty())
        return rejeitar(QStringLiteral("E1235"), corpo.falhaXml);
    xmlDoc* doc = corpo.doc.get();
    const xmlNode* raiz = XmlSim::raiz(doc);
    xmlNode* inf = XmlSim::filho(raiz, "infPedReg");
    if (XmlSim::nomeLocal(raiz) != "pedRegEvento" || !XmlSim::noNamespace(raiz, XmlSim::kNamespaceNfse) ||
        inf == nullptr)
        return rejeitar(QStringLiteral("E1235"),
                        QStringLiteral("A raiz do documento deve ser pedRegEvento, no namespace ") +
                            QString::fromLatin1(XmlSim::kNamespaceNfse) + QLatin1Char('.'));
    if (const auto esquemas = m_esquemas.find(ambiente); esquemas != m_esquemas.end()) {
        const QStringList queixas = esquemas->second.evento->validar(doc);
        if (!queixas.isEmpty())
            return rejeitar(QStringLiteral("E1235"), primeirasQueixas(queixas));
    }

    const auto assinatura = AssinaturaXml::verificar(doc, inf);
    if (assinatura.resultado == AssinaturaXml::Verificacao::Resultado::ausente)
        return rejeitar(QStringLiteral("E0936"));
    if (assinatura.resultado == AssinaturaXml::Verificacao::Resultado::invalida)
        return rejeitar(QStringLiteral("E0930"), assinatura.detalhe);
    const QString cadeia = CertificadosSim::verificarCadeia(assinatura.certificado.get(), m_casClientes);
    if (!cadeia.isEmpty())
        return rejeitar(QStringLiteral("E0932"), cadeia);
    // The request names its author by CNPJ or by CPF; joining the two gives whichever is present.
    const QString autor =
        XmlSim::textoEm(inf, {"CNPJAutor"}).trimmed() + XmlSim::textoEm(inf, {"CPFAutor"}).trimmed();
    if (CertificadosSim::cnpjDoCertificado(assinatura.certificado.get()) != autor)
        return rejeitar(QStringLiteral("E0812"));
    if (_cnpjDaConexao(req) != autor)
        return _rejeicaoUnica(ambiente, 401, {},
                              QStringLiteral("Usuário não tem permissão para acessar os eventos"));

    const QString chNfse = XmlSim::textoEm(inf, {"chNFSe"}).trimmed();
    // The key appears both in the path and in the signed request, and the two must name the same
    // note.
    if (chNfse != chave)
        return _rejeicaoUnica(
            ambiente, 400, {},
            QStringLiteral("A chave de acesso do pedido (chNFSe) difere da chave do caminho."));
    if (XmlSim::textoEm(inf, {"tpAmb"}).trimmed() != QString::number(ambiente))
        return rejeitar(QStringLiteral("E0831"));
    const xmlNode* tipo = elementoDoTipo(inf);
    // The type is the element's name without its leading "e": "e101101" gives "101101". No such
    // element gives an empty type, refused below.
    const QString tipoEvento = tipo ? qs(std::string(XmlSim::nomeLocal(tipo))).mid(1) : QString();
    if (tipoEvento != kCancelamento)
        return _rejeicaoUnica(
            ambiente, 400, {},
            QStringLiteral("O simulador registra apenas o evento de cancelamento (e101101)."));
    // "PRE", the 50-character key and the 6-digit type. The sequence number is not part of a
    // request's Id; it appears only in the event's.
    if (XmlSim::atributo(inf, "Id") != QStringLiteral("PRE") + chNfse + tipoEvento)
        return rejeitar(QStringLiteral("E0806"),
                        QStringLiteral("Esperado: PRE") + chNfse + tipoEvento + QLatin1Char('.'));

    auto nota = std::find_if(m_notas.begin(), m_notas.end(),
                             [&](const Nota& n) { return n.ambiente == ambiente && n.chave == chNfse; });
    if (nota == m_notas.end())
        return rejeitar(QStringLiteral("E0819"));
    // The author has already been matched to both certificates; this ties the author to the
    // provider who issued the note.
    if (nota->cnpj != autor)
        return rejeitar(QStringLiteral("E0813"));
    // A note is cancelled once at most, which is why the sequence below can be fixed at 001.
    if (nota->cancelada)
        return rejeitar(QStringLiteral("E0840"));

    const QDateTime agora = QDateTime::currentDateTime();
    NfseGerador::Evento evento;
    evento.id = QStringLiteral("EVT") + chNfse + tipoEvento + QStringLiteral("001");
    evento.nDFSe = ++m_ultimoNDfse[ambiente];
    evento.dhProc = agora.addMSecs(-agora.time().msec());
    // The flag is set only after the event has been built and signed: if gerarEvento throws, the
    // note stays valid and the request can be repeated.
    nota->eventoXml = m_gerador->gerarEvento(doc, evento);
    nota->cancelada = true;

    QJsonObject resposta = _envelope(ambiente);
    resposta.insert(QStringLiteral("dataHoraProcessamento"), NfseGerador::dataHora(evento.dhProc));
    resposta.insert(QStringLiteral("eventoXmlGZipB64"),
                    QString::fromLatin1(GzipBase64::compactar(nota->eventoXml)));
    return {201, json(resposta)};
}

SefinNacionalSimulador::Resposta SefinNacionalSimulador::_consultarNfse(const httplib::Request& req,
                                                                        int ambiente, const QString& chave)
{
    // 6 + 14 + 30 makes 50 characters. A malformed key gets 400 before the lock is taken; a
    // well-formed but unknown one gets 404.
    static const QRegularExpression formato(QStringLiteral("^[0-9]{6}[0-9A-Z]{14}[0-9]{30}$"));
    if (!formato.match(chave).hasMatch())
        return _rejeicaoUnica(ambiente, 400, {},
                              QStringLiteral("A chave de acesso consultada deve conter 50 números."));
    const std::lock_guard trava(m_mutex);
    const Nota* nota = _nota(ambiente, chave);
    if (nota == nullptr)
        return _rejeicaoUnica(ambiente, 404, {}, QStringLiteral("Chave de acesso não encontrada."));
    // Only the provider who issued the note may read it. Someone else's note answers 403 here,
    // while _consultarDps treats it as not found.
    if (_cnpjDaConexao(req) != nota->cnpj)
        return _rejeicaoUnica(ambiente, 403, {},
                              QStringLiteral("Consulta desta NFS-e não é permitida para este usuário."));
    QJsonObject resposta = _envelope(ambiente);
    resposta.insert(QStringLiteral("chaveAcesso"), chave);
    resposta.insert(QStringLiteral("nfseXmlGZipB64"), QString::fromLatin1(GzipBase64::compactar(nota->xml)));
    return {200, json(resposta)};
}

SefinNacionalSimulador::Resposta SefinNacionalSimulador::_consultarEvento(const httplib::Request& req,
                                                                          int ambiente, const QString& chave,
                                                                          int tipo, int sequencia)
{
    const std::lock_guard trava(m_mutex);
    const Nota* nota = _nota(ambiente, chave);
    // Ownership is tested first, so another company gets 401 whether or not the note has an event.
    if (nota && _cnpjDaConexao(req) != nota->cnpj)
        return _rejeicaoUnica(ambiente, 401, {},
                              QStringLiteral("Usuário não tem permissão para acessar os eventos"));
    // Unknown note, note without event, other event type and other sequence share one 404. The
    // type arrives as an int, so 101101 is turned back into text for the comparison.
    if (nota == nullptr || nota->eventoXml.isEmpty() || QString::number(tipo) != kCancelamento ||
        sequencia != 1)
        return _rejeicaoUnica(ambiente, 404, {}, QStringLiteral("Nenhum evento encontrado para a NFS-e"));
    QJsonObject resposta = _envelope(ambiente);
    resposta.insert(QStringLiteral("eventoXmlGZipB64"),
                    QString::fromLatin1(GzipBase64::compactar(nota->eventoXml)));
    return {200, json(resposta)};
}

SefinNacionalSimulador::Resposta SefinNacionalSimulador::_consultarDps(const httplib::Request& req,
                                                                       int ambiente, const QString& id)
{
    // The same layout that _emitir demands: municipality (7), type and registration (15), series
    // and number (20). Letters are accepted only in a CNPJ registration, type 2.
    static const QRegularExpression formato(
        QStringLiteral("^DPS[0-9]{7}(1[0-9]{14}|2[0-9A-Z]{14})[0-9]{20}$"));
    if (!formato.match(id).hasMatch())
        return _rejeicaoUnica(ambiente, 400, {}, QStringLiteral("Identificador de DPS inválido"));
    const std::lock_guard trava(m_mutex);
    const QString cnpj = _cnpjDaConexao(req);
    // Returns the access key alone; the document itself comes from the NFS-e route. This lets a
    // client that lost the answer to an emission find out whether the note exists.
    for (const Nota& n : m_notas) {
        // Another company's DPS is as good as unknown.
        if (n.ambiente == ambiente && n.idDps == id && n.cnpj == cnpj) {
            QJsonObject resposta = _envelope(ambiente);
            resposta.insert(QStringLiteral("idDps"), id);
            resposta.insert(QStringLiteral("chaveAcesso"), n.chave);
            return {200, json(resposta)};
        }
    }
    return _rejeicaoUnica(ambiente, 404, {},
                          QStringLiteral("Não foi gerada uma NFS-e com o identificador de DPS informado"));
}

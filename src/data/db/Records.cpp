/*
 * Computes hash values for records so that they can serve as keys in Qt's hash containers. Each
 * qHash() starts a Hasher with the given seed, streams the record's fields through it, and returns
 * the accumulated value. The fields are the same ones operator== compares, so equal records get
 * equal hashes.
 */
#include "data/db/Records.h"

namespace {
// Folds every field into one hash, optional fields with a presence marker.
class Hasher
{
public:
    explicit Hasher(size_t seed) : m_h(seed) {}
    template <class T>
    Hasher& operator<<(const T& v)
    {
        // The running hash is passed as the seed for the next value, which makes the result depend
        // on field order: ids 1 then 2 are folded differently from 2 then 1.
        m_h = qHashMulti(m_h, v);
        return *this;
    }
    // Feeds whole seconds, so times of 10.0 s and 10.5 s give the same hash while still comparing
    // unequal. That costs at most a collision, since equal instants still hash alike.
    Hasher& operator<<(const QDateTime& v) { return *this << v.toSecsSinceEpoch(); }
    template <class T>
    Hasher& operator<<(const std::optional<T>& v)
    {
        *this << v.has_value();
        // The marker has already been folded in, so an empty optional (false) differs in input
        // from one holding zero (true, then 0).
        if (v)
            *this << *v;
        return *this;
    }
    // Implicit on purpose of the callers below: it lets them return the whole << chain as a
    // size_t, read before the temporary Hasher is gone.
    operator size_t() const { return m_h; }

private:
    size_t m_h;
};
} // namespace

// A field added to the record should be added here too. Leaving it out keeps equal records equal
// in hash, but records that differ only there would all collide.
size_t qHash(const Empresa& r, size_t seed)
{
    return Hasher(seed) << r.id << r.cnpj << r.razaoSocial << r.inscricaoMunicipal << r.codigoMunicipioIbge
                        << r.opcaoSimplesNacional << r.regimeEspecialTributacao << r.pTotTribSnEscalada << r.email
                        << r.telefone << r.ambienteAtivo << r.serieDps << r.ultimaNfseEmitida
                        << r.imExigidaMunicipio << r.ativa << r.createdAt << r.updatedAt;
}

size_t qHash(const CertificadoMetaData& r, size_t seed)
{
    return Hasher(seed) << r.id << r.empresaId << r.subjectCn << r.validoDe << r.validoAte << r.importadoEm
                        << r.storageKey;
}

size_t qHash(const Tomadore& r, size_t seed)
{
    return Hasher(seed) << r.id << r.empresaId << r.documento << r.tipoDocumento << r.nomeRazaoSocial
                        << r.logradouro << r.numero << r.complemento << r.bairro << r.codigoMunicipioIbge << r.cep
                        << r.uf << r.email << r.ativo << r.createdAt << r.updatedAt;
}

size_t qHash(const Servico& r, size_t seed)
{
    return Hasher(seed) << r.id << r.empresaId << r.descricao << r.codigoNbs << r.codigoTributacaoNacionalIss
                        << r.valorPadraoCentavos << r.ativo << r.createdAt << r.updatedAt;
}

// Changeable fields such as status and updatedAt take part, so a note read again after an update
// no longer finds an entry keyed by the earlier copy.
size_t qHash(const Nota& r, size_t seed)
{
    return Hasher(seed) << r.id << r.empresaId << r.ambiente << r.status << r.chaveAcesso << r.idDps << r.serieDps
                        << r.numeroDps << r.competencia << r.tomadorId << r.servicoId << r.descricaoServico
                        << r.codigoNbs << r.codigoTribIss << r.codigoMunicipioIbgePrestacao << r.valorCentavos
                        << r.issRetido << r.baseIssCentavos << r.aliquotaIssEscalada << r.issRetidoCentavos
                        << r.valorLiquidoCentavos << r.observacoes << r.notaOriginalId << r.xmlDpsPath
                        << r.xmlNfsePath << r.danfsePdfPath << r.motivoRejeicaoCodigo << r.motivoRejeicaoMsg
                        << r.emitidaEm << r.createdAt << r.updatedAt;
}

size_t qHash(const NotaEvento& r, size_t seed)
{
    return Hasher(seed) << r.id << r.notaId << r.tipo << r.status << r.justificativa << r.codigoResposta
                        << r.mensagemResposta << r.xmlEventoPath << r.createdAt;
}

// The optional dates pass through two overloads: first the presence marker, then the seconds.
size_t qHash(const Exportacoe& r, size_t seed)
{
    return Hasher(seed) << r.id << r.empresaId << r.ambiente << r.tipoFiltro << r.competencia << r.dataInicio
                        << r.dataFim << r.quantidadeNotas << r.arquivoZipPath << r.exportadaEm;
}

size_t qHash(const ExportacaoNota& r, size_t seed) { return Hasher(seed) << r.exportacaoId << r.notaId; }

size_t qHash(const LogEntry& r, size_t seed)
{
    return Hasher(seed) << r.id << r.acao << r.notaId << r.detalhe << r.ocorridaEm;
}

#ifndef KIVTLSCONFIGURATION_H
#define KIVTLSCONFIGURATION_H

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

// The one place where Corvane decides what its TLS connections trust. Every TLS
// socket and HTTPS request starts from a configuration made here.
namespace KivTls
{
enum class Trust
{
    // The platform's CA list extended by the shop certificate: the shop's public
    // web site (thumbnails, previews) may carry a certificate of a public CA.
    SystemAndShop,
    // Only the shop certificate: the command and download connections talk to the
    // shop's own server, which no public CA may impersonate.
    ShopOnly,
};

// The shop certificate compiled into the resources; empty when it cannot be read.
QList<QSslCertificate> shopCertificates();

// TLS 1.2 only, peer verification, and the CA list of the given trust. With ShopOnly
// and an unreadable shop certificate the list is empty, so nothing is trusted.
QSslConfiguration configuration(Trust trust);

// Makes configuration(Trust::SystemAndShop) the process-wide default that every
// later socket and request starts from.
void installProcessDefaults();

// The same without the wait: prepareProcessDefaults has the system's CA store
// read on a worker thread (no first paint needs it); ensureProcessDefaults
// installs the defaults, waiting for the worker if it must; processDefaultsReady
// tells whether that would not wait. Whatever needs the defaults calls ensure
// first. All do nothing once the defaults stand.
void prepareProcessDefaults();
bool processDefaultsReady();
void ensureProcessDefaults();
} // namespace KivTls

#endif // KIVTLSCONFIGURATION_H

"""The winget manifests of a release (schema 1.6, multi-file): the version file, the installer
file and the locale files, Turkish as the default locale and English beside it, written into
FOLDER/VERSION/.
"""
import json
import os
import shutil

IDENTIFIER = "Bramblink.Bramblink"
PUBLISHER = "Bramblink"
LICENSE = "Proprietary"
MANIFEST_VERSION = "1.6.0"
PLACEHOLDER_URL = "https://example.invalid/bramblink/releases"
DEFAULT_LOCALE = "tr-TR"
LOCALES = {
    "tr-TR": "Telefonunuzu bilgisayar için bağlama duyarlı bir uzaktan kumandaya çevirir.",
    "en-US": "Turns your phone into a context-aware remote control for your PC.",
}
SCHEMA = "https://aka.ms/winget-manifest.%s.%s.schema.json"


def quoted(value):
    """A YAML double-quoted scalar: JSON's string syntax is a subset of it."""
    return json.dumps(value, ensure_ascii=False)


def document(kind, fields):
    lines = ["# yaml-language-server: $schema=" + SCHEMA % (kind, MANIFEST_VERSION), ""]
    lines += fields
    lines += ["ManifestType: " + kind, "ManifestVersion: " + MANIFEST_VERSION, ""]
    return "\n".join(lines)


def manifests(version, setupName, sha256, releaseUrl):
    """{file name: text} of the release's manifests."""
    head = ["PackageIdentifier: " + IDENTIFIER, "PackageVersion: " + quoted(version)]
    files = {
        IDENTIFIER + ".yaml": document("version", head + ["DefaultLocale: " + DEFAULT_LOCALE]),
        IDENTIFIER + ".installer.yaml": document("installer", head + [
            "InstallerType: nullsoft",
            "Scope: user",
            "InstallModes:",
            "  - interactive",
            "  - silent",
            "InstallerSwitches:",
            "  Silent: /S",
            "  SilentWithProgress: /S",
            "  InstallLocation: /D=<INSTALLPATH>",
            "UpgradeBehavior: install",
            "ProductCode: Bramblink",
            "Installers:",
            "  - Architecture: x64",
            "    InstallerUrl: " + quoted(releaseUrl.rstrip("/") + "/" + setupName),
            "    InstallerSha256: " + sha256.upper(),
        ]),
    }
    for locale, description in LOCALES.items():
        kind = "defaultLocale" if locale == DEFAULT_LOCALE else "locale"
        files["%s.locale.%s.yaml" % (IDENTIFIER, locale)] = document(kind, head + [
            "PackageLocale: " + locale,
            "Publisher: " + PUBLISHER,
            "PackageName: Bramblink",
            "License: " + LICENSE,
            "ShortDescription: " + quoted(description),
        ])
    return files


def writeManifests(folder, version, setupName, sha256, releaseUrl):
    """Writes the manifests into folder/version (manifests of other versions go); returns it."""
    if os.path.isdir(folder):
        for old in os.listdir(folder):
            if old != version:
                shutil.rmtree(os.path.join(folder, old), ignore_errors=True)
    target = os.path.join(folder, version)
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(target):
        os.unlink(os.path.join(target, name))
    for name, text in manifests(version, setupName, sha256, releaseUrl).items():
        with open(os.path.join(target, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return target

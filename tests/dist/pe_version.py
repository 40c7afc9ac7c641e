"""Reads the version resource (RT_VERSION) of a Windows PE file: the fixed file and product
version numbers and the StringFileInfo texts, as Explorer's Details page shows them."""
import struct

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


def _align4(n):
    return (n + 3) & ~3


def _sections(data):
    """The PE file's section table as (virtual size, virtual address, raw size, file offset), and
    the resource directory's RVA (0 when the file has none)."""
    if data[:2] != b"MZ":
        raise ValueError("not a PE file: no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file: no PE signature")
    count, = struct.unpack_from("<H", data, pe + 6)
    optSize, = struct.unpack_from("<H", data, pe + 20)
    opt = pe + 24
    magic, = struct.unpack_from("<H", data, opt)
    dirs = {0x10B: opt + 96, 0x20B: opt + 112}.get(magic)
    if dirs is None:
        raise ValueError("unknown optional header 0x%x" % magic)
    resourceRva, = struct.unpack_from("<I", data, dirs + 2 * 8)
    table = opt + optSize
    sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(count)]
    return sections, resourceRva


def _offset(sections, rva):
    for vsize, vaddr, rawSize, rawOffset in sections:
        if vaddr <= rva < vaddr + max(vsize, rawSize):
            return rawOffset + rva - vaddr
    raise ValueError("RVA 0x%x lies in no section" % rva)


def _entries(data, base, directory):
    """The entries of one resource directory: (id or None for named ones, is-subdirectory,
    offset of the subdirectory or data entry from the resource section's start)."""
    named, ids = struct.unpack_from("<HH", data, base + directory + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
        yield (None if name & 0x80000000 else name), bool(target & 0x80000000), target & 0x7FFFFFFF


def _versionBlock(data):
    """The bytes of the first version resource, whatever its id and language."""
    sections, resourceRva = _sections(data)
    if not resourceRva:
        raise ValueError("the file has no resources")
    base = _offset(sections, resourceRva)
    for typeId, isDir, typeDir in _entries(data, base, 0):
        if typeId != RT_VERSION or not isDir:
            continue
        for _, nameIsDir, nameDir in _entries(data, base, typeDir):
            if not nameIsDir:
                continue
            for _, langIsDir, entry in _entries(data, base, nameDir):
                if not langIsDir:
                    rva, size = struct.unpack_from("<II", data, base + entry)
                    start = _offset(sections, rva)
                    return data[start:start + size]
    raise ValueError("the file has no version resource")


def _block(buf, pos):
    """One node of the version tree at `pos`: (key, value type, value length, value start, end)."""
    length, valueLength, valueType = struct.unpack_from("<HHH", buf, pos)
    keyEnd = pos + 6
    while buf[keyEnd:keyEnd + 2] != b"\0\0":
        keyEnd += 2
    key = buf[pos + 6:keyEnd].decode("utf-16-le")
    return key, valueType, valueLength, _align4(keyEnd + 2), pos + length


def _children(buf, node, valueBytes):
    """The nodes inside `node`, after its value of `valueBytes` bytes."""
    _, _, _, valueStart, end = node
    pos = _align4(valueStart + valueBytes)
    while pos < end:
        child = _block(buf, pos)
        yield child
        pos = _align4(child[4])


def readVersion(path):
    """Returns (file version, product version, texts) of the PE file at `path`: the versions as
    4-tuples from the fixed part, the texts as a dict of every StringFileInfo value."""
    with open(path, "rb") as f:
        buf = _versionBlock(f.read())
    root = _block(buf, 0)
    key, _, fixedLength, fixedStart, _ = root
    if key != "VS_VERSION_INFO":
        raise ValueError("version resource starts with %r" % key)
    fixed = struct.unpack_from("<13I", buf, fixedStart)
    if fixed[0] != FIXED_SIGNATURE:
        raise ValueError("no VS_FIXEDFILEINFO signature")

    def quad(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    texts = {}
    for info in _children(buf, root, fixedLength):
        if info[0] != "StringFileInfo":
            continue
        for table in _children(buf, info, 0):
            for item in _children(buf, table, 0):
                # The value runs to the item's end; its length field counts characters for some
                # resource compilers and bytes for others, so it is not relied on.
                texts[item[0]] = buf[item[3]:item[4]].decode("utf-16-le").split("\0")[0]
    return quad(fixed[2], fixed[3]), quad(fixed[4], fixed[5]), texts

"""Lists the error texts the codec libraries can give, as the tables of
src/formati/reasons_*.cpp write them ("{}" for each value filled in).

    list_reasons.py SOURCES LIBZ

SOURCES holds the unpacked Debian source trees of libjpeg-turbo, giflib,
libtiff and libpng (apt-get source); LIBZ is the installed zlib library,
whose texts reach the user through libpng and libtiff. stb_image's short
reasons come from /usr/include/stb/stb_image.h. Prints one text a line,
after the library's name and a tab, so new texts show in a diff.
"""
import re, glob, os, sys, subprocess
S = sys.argv[1]

def tree(name):
    return sorted(glob.glob(os.path.join(S, name + '-*')))[-1]
MACROS = {  # format macros as the compilers see them on this system
 'PRIu64':'lu','PRId64':'ld','PRIx64':'lx','PRIu32':'u','PRId32':'d','PRIx32':'x','PRIX32':'X',
 'PRIu16':'hu','PRId16':'hd','PRIx16':'hx','PRIu8':'hhu','PRId8':'hhd','PRIx8':'hhx',
 'TIFF_UINT64_FORMAT':'lu','TIFF_INT64_FORMAT':'ld','TIFF_SSIZE_FORMAT':'ld','TIFF_SIZE_FORMAT':'lu',
 'PRIuPTR':'lu', 'TIFF_UINT64_T':'', 'PRIX64':'lX','PRIXPTR':'lX','TIFF_SSIZE_T':'',
}
CONV = re.compile(r'%[-+ #0]*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|L|z|j|t|I64)?[diouxXeEfgGcspn]')
def unescape(s):
    return bytes(s,'utf-8').decode('unicode_escape')
def literal_concat(tokens):
    """tokens of an argument -> format text, or None when not all literals/macros"""
    out=''
    for t in tokens:
        if t.startswith('"'):
            out+=unescape(t[1:-1])
        elif t in MACROS:
            m=MACROS[t]
            out+= m
        else:
            return None
    return out
TOK=re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|[A-Za-z_]\w*|\d+\w*|->|[(),;{}\[\]]|\S')
def strip_comments(src):
    src=re.sub(r'/\*.*?\*/',' ',src,flags=re.S)
    src=re.sub(r'//[^\n]*','',src)
    return src
def calls(src, names, argi):
    toks=TOK.findall(strip_comments(src))
    res=[]
    for i,t in enumerate(toks):
        if t in names and i+1<len(toks) and toks[i+1]=='(':
            depth=0; args=[[]]; j=i+1
            while j<len(toks):
                x=toks[j]
                if x=='(':
                    depth+=1
                    if depth==1: j+=1; continue
                elif x==')':
                    depth-=1
                    if depth==0: break
                if x==',' and depth==1: args.append([])
                else: args[-1].append(x)
                j+=1
            k=argi[t]
            if k < len(args):
                f=literal_concat(args[k])
                if f is not None: res.append(f)
    return res
def assigned(src, varpat):
    toks=TOK.findall(strip_comments(src)); res=[]
    for i,t in enumerate(toks):
        if re.fullmatch(varpat,t) and i+2<len(toks) and toks[i+1]=='=' and toks[i+2].startswith('"'):
            j=i+2; parts=[]
            while j<len(toks) and (toks[j].startswith('"') or toks[j] in MACROS): parts.append(toks[j]); j+=1
            f=literal_concat(parts)
            if f: res.append(f)
    return res
def norm(f):
    return CONV.sub('{}', f.replace('%%','\x01')).replace('\x01','%')
out={}
def add(lib, fmts):
    for f in fmts:
        n=norm(f).strip()
        if not n: continue
        out.setdefault(n, set()).add(lib)
# libjpeg
src=open(tree('libjpeg-turbo')+'/jerror.h').read()
add('jpeg', [unescape(m) for m in re.findall(r'JMESSAGE\(\s*JERR_\w+\s*,\s*"((?:\\.|[^"\\])*)"',src)])
# giflib
src=open(tree('giflib')+'/gif_err.c').read()
add('gif', [unescape(m) for m in re.findall(r'Err = "((?:\\.|[^"\\])*)"',src)])
# libtiff
for p in sorted(glob.glob(tree('libtiff')+'/libtiff/tif_*.c')):
    if any(x in p for x in ('tif_win32','tif_unix','tif_stream','mkg3','mkspans')): continue
    src=open(p,errors='replace').read()
    add('tiff', calls(src, {'TIFFErrorExtR','TIFFErrorExt','TIFFError','TIFFErrorR'}, {'TIFFErrorExtR':2,'TIFFErrorExt':2,'TIFFError':1,'TIFFErrorR':2}))
    add('tiff', calls(src, {'sprintf','snprintf'}, {'sprintf':1,'snprintf':2}))
# libpng
for p in sorted(glob.glob(tree('libpng')+'/png*.c')):
    if 'pngtest' in p or 'example' in p: continue
    src=open(p,errors='replace').read()
    names={'png_error':1,'png_chunk_error':1,'png_benign_error':1,'png_chunk_benign_error':1,'png_app_error':1,'png_chunk_report':1,'png_fixed_error':1}
    add('png', calls(src, set(names), names))
    add('png', assigned(src, r'\w*msg\w*|\w*err\w*'))
    add('png', [unescape(m) for m in re.findall(r'PNGZ_MSG_CAST\("((?:\\.|[^"\\])*)"\)', src)])
# zlib (through libpng and libtiff): the texts inside the library
zs = subprocess.run(['strings', sys.argv[2]], capture_output=True, text=True).stdout.split('\n')
add('zlib', [z for z in zs if re.match(r'(invalid|incorrect|unknown|too many|header crc|need dictionary)', z)])
# stb_image
src=open('/usr/include/stb/stb_image.h').read()
add('stb', [unescape(m) for m in re.findall(r'stbi__err\w*\(\s*"((?:\\.|[^"\\])*)"',src)])
for text, libs in out.items():
    if len(re.sub(r'\{\}|[^A-Za-z]', '', text)) >= 4:
        print(sorted(libs)[0] + '\t' + text.replace('\n', '\\n'))

# Draws the console's small pictures (PNG) and writes toolbars.txt: python3 draw_pictures.py OUTPUT_FOLDER
import zlib, struct, math, os, sys
out = sys.argv[1]
def png(w, h, px):
    raw = b''.join(b'\x00' + bytes(sum((px[y*w+x] for x in range(w)), ())) for y in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
class C:
    def __init__(s, w=16, h=16, bg=(0,0,0,0)): s.w, s.h, s.p = w, h, [bg]*(w*h)
    def set(s, x, y, c):
        if 0 <= x < s.w and 0 <= y < s.h: s.p[y*s.w+x] = c
    def rect(s, x0, y0, x1, y1, fill=None, line=None):
        for y in range(y0, y1+1):
            for x in range(x0, x1+1):
                edge = x in (x0, x1) or y in (y0, y1)
                c = line if (edge and line) else fill
                if c: s.set(x, y, c)
    def disc(s, cx, cy, r, c, r0=-1):
        for y in range(s.h):
            for x in range(s.w):
                d = math.hypot(x+0.5-cx, y+0.5-cy)
                if r0 < d <= r: s.set(x, y, c)
    def line(s, x0, y0, x1, y1, c):
        n = max(abs(x1-x0), abs(y1-y0), 1)
        for i in range(n+1): s.set(round(x0+(x1-x0)*i/n), round(y0+(y1-y0)*i/n), c)
    def blit(s, o, ox, oy):
        for y in range(o.h):
            for x in range(o.w):
                c = o.p[y*o.w+x]
                if c[3]: s.set(ox+x, oy+y, c)
    def save(s, name):
        os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
        open(os.path.join(out, name), 'wb').write(png(s.w, s.h, s.p))
K=(40,40,40,255); W=(255,255,255,255); G=(150,150,150,255); LG=(215,215,215,255)
BL=(40,100,190,255); LB=(150,190,240,255); GR=(40,150,60,255); RD=(200,40,40,255)
YE=(235,190,40,255); OR=(230,140,30,255); DB=(20,40,90,255); BR=(170,120,50,255)
def server():
    c=C(); c.rect(4,1,11,14,LG,K)
    for y in (3,6,9): c.line(6,y,9,y,G)
    c.set(9,12,GR); c.set(8,12,GR); return c
def cylinder(c, x0, y0, w, h, body, top):
    c.rect(x0, y0+1, x0+w-1, y0+h-2, body)
    c.line(x0+1, y0, x0+w-2, y0, top); c.line(x0+1, y0+h-1, x0+w-2, y0+h-1, body)
    c.line(x0, y0+1, x0+w-1, y0+1, top); c.line(x0, y0+2, x0+w-1, y0+2, K)
def lock(c):
    c.rect(10,10,15,15,YE,K); c.rect(11,7,14,10,None,K); c.set(12,12,K); c.set(13,12,K)
def repos(withLock):
    c=C(); cylinder(c,1,5,9,10,BL,LB); cylinder(c,5,1,9,10,BL,LB)
    if withLock: lock(c)
    return c
def repo(withLock):
    c=C(); cylinder(c,2,1,11,14,BL,LB)
    for y in (6,10): c.line(2,y,12,y,DB)
    if withLock: lock(c)
    return c
def folder(withLock):
    c=C(); c.rect(1,3,6,5,YE,BR); c.rect(1,5,14,13,YE,BR)
    if withLock: lock(c)
    return c
def file_(withLock):
    c=C(); c.rect(3,1,12,14,W,K)
    for y in (4,6,8,10): c.line(5,y,10,y,G)
    if withLock: lock(c)
    return c
def person(c, ox, col):
    c.disc(ox+4.5,4.5,3.2,col); c.rect(ox+1,8,ox+8,14,col); c.rect(ox+1,8,ox+8,14,None,K)
def user(alt):
    c=C(); person(c,3,BL if not alt else G); return c
def group(alt):
    c=C(); person(c,6,LB if not alt else LG); person(c,0,BL if not alt else G); return c
def job(mark):
    c=C(); c.disc(7,7,6.5,W); c.disc(7,7,6.5,K,5.3); c.line(7,3,7,7,K); c.line(7,7,10,9,K)
    if mark=='ok': c.disc(12,12,3.5,GR); c.line(10,12,11,13,W); c.line(11,13,14,10,W)
    if mark=='err': c.disc(12,12,3.5,RD); c.line(10,10,14,14,W); c.line(10,14,14,10,W)
    if mark=='warn': c.rect(10,9,15,15,YE,OR); c.line(12,10,12,12,K); c.line(13,10,13,12,K); c.set(12,14,K); c.set(13,14,K)
    if mark=='off': c.disc(12,12,3.5,G); c.line(10,12,14,12,W)
    return c
icons = {202: server(), 203: repos(False), 204: repos(True), 205: repo(False), 206: repo(True),
         207: folder(False), 208: folder(True), 209: file_(False), 210: file_(True),
         212: user(False), 213: user(True), 214: group(False), 215: group(True),
         216: job(None), 217: job('ok'), 218: job('err'), 219: job('warn'), 220: job('off')}
for k, v in icons.items(): v.save('icon/%d.png' % k)
# Static folder pictures on the mask colour RGB(0,128,128): the small one is the first cell of
# bitmap 101, the large one 32x32.
TEAL=(0,128,128,255)
# The small picture is a strip in the order of the node image list (0 and 1 the server, 2-9 icons
# 203-210, 10-18 icons 212-220), so account lists built from it find users at 10 and groups at 12.
strip_order=[202,202]+list(range(203,211))+list(range(212,221))
small=C(16*len(strip_order),16,bg=TEAL)
for i,k in enumerate(strip_order): small.blit(server() if k==202 else icons[k],16*i,0)
small.save('bitmap/101.png')
large=C(32,32,bg=TEAL); s=server()
for y in range(16):
    for x in range(16):
        c=s.p[y*16+x]
        if c[3]:
            for dy in (0,1):
                for dx in (0,1): large.set(2*x+dx,2*y+dy,c)
large.save('bitmap/102.png')
# Toolbar buttons, drawn on the toolbar mask colour RGB(192,192,192).
def btn(kind):
    c=C()
    if kind=='props': c.rect(3,1,12,14,W,K); [c.line(5,y,10,y,G) for y in (4,6,8)]; c.rect(5,10,10,12,BL)
    if kind=='start':
        for i in range(8): c.line(4,2+i,4+i,2+i,GR); c.line(4,15-i-1,4+i,15-i-1,GR)
    if kind=='stop': c.rect(3,3,12,12,RD,K)
    if kind=='restart': c.disc(8,8,6,BL,4); c.rect(8,1,15,7,None); [c.set(x,y,(0,0,0,0)) for x in range(9,16) for y in range(2,7)]; c.line(9,1,12,4,BL); c.line(9,7,12,4,BL)
    if kind=='cmd': c.rect(0,2,15,13,K,G); c.line(2,5,4,7,W); c.line(2,9,4,7,W); c.line(6,10,10,10,W)
    if kind=='shell': c.rect(0,2,15,13,DB,BL); c.line(2,5,5,7,W); c.line(2,9,5,7,W); c.line(7,10,11,10,W)
    return c
GRAY=(192,192,192,255)
buttons={32796:'props',32786:'start',32788:'stop',32789:'restart',32791:'cmd',32816:'shell'}
toolbars={216:[32796],211:[32786,32788,32789],283:[32791,32816],217:[32796],284:[32791,32816],
          219:[32796],285:[32791,32816],286:[32791,32816],287:[32791,32816],288:[32791,32816],
          289:[32791,32816],302:[32791,32816],308:[32796],301:[32791,32816]}
lines=['# Toolbar resources: id, one tab, then the command ids of the buttons (0: a separator).',
       '# The button pictures are the bitmap of the same id, one 16x16 cell per button.']
for tid, cmds in toolbars.items():
    strip=C(16*len(cmds),16,bg=GRAY)
    for i,cmd in enumerate(cmds): strip.blit(btn(buttons[cmd]),16*i,0)
    strip.save('bitmap/%d.png' % tid)
    lines.append('%d\t%s' % (tid, ' '.join(map(str,cmds))))
open(os.path.join(out,'toolbars.txt'),'w').write('\n'.join(lines)+'\n')

%macro m1 0
nop
nop
%endmacro
%macro m2 0
m1
m1
%endmacro
%macro m3 0
m2
m2
%endmacro
%macro m4 0
m3
m3
%endmacro
%macro m5 0
m4
m4
%endmacro
%macro m6 0
m5
m5
%endmacro
%macro m7 0
m6
m6
%endmacro
%macro m8 0
m7
m7
%endmacro
%macro m9 0
m8
m8
%endmacro
%macro m10 0
m9
m9
%endmacro
%macro m11 0
m10
m10
%endmacro
%macro m12 0
m11
m11
%endmacro
%macro m13 0
m12
m12
%endmacro
%macro m14 0
m13
m13
%endmacro
%macro m15 0
m14
m14
%endmacro
%macro m16 0
m15
m15
%endmacro
%macro m17 0
m16
m16
%endmacro
%macro m18 0
m17
m17
%endmacro
%macro m19 0
m18
m18
%endmacro
%macro m20 0
m19
m19
%endmacro
%macro m21 0
m20
m20
%endmacro
%macro m22 0
m21
m21
%endmacro
%macro m23 0
m22
m22
%endmacro
%macro m24 0
m23
m23
%endmacro
%macro m25 0
m24
m24
%endmacro
%macro m26 0
m25
m25
%endmacro
%macro m27 0
m26
m26
%endmacro
%macro m28 0
m27
m27
%endmacro
%macro m29 0
m28
m28
%endmacro
%macro m30 0
m29
m29
%endmacro
%macro m31 0
m30
m30
%endmacro
%macro m32 0
m31
m31
%endmacro
%macro m33 0
m32
m32
%endmacro
%macro m34 0
m33
m33
%endmacro
%macro m35 0
m34
m34
%endmacro
%macro m36 0
m35
m35
%endmacro
%macro m37 0
m36
m36
%endmacro
%macro m38 0
m37
m37
%endmacro
%macro m39 0
m38
m38
%endmacro
%macro m40 0
m39
m39
%endmacro
%macro m41 0
m40
m40
%endmacro
%macro m42 0
m41
m41
%endmacro
%macro m43 0
m42
m42
%endmacro
%macro m44 0
m43
m43
%endmacro
%macro m45 0
m44
m44
%endmacro
%macro m46 0
m45
m45
%endmacro
%macro m47 0
m46
m46
%endmacro
%macro m48 0
m47
m47
%endmacro
%macro m49 0
m48
m48
%endmacro
%macro m50 0
m49
m49
%endmacro
%macro m51 0
m50
m50
%endmacro
%macro m52 0
m51
m51
%endmacro
%macro m53 0
m52
m52
%endmacro
%macro m54 0
m53
m53
%endmacro
%macro m55 0
m54
m54
%endmacro
%macro m56 0
m55
m55
%endmacro
%macro m57 0
m56
m56
%endmacro
%macro m58 0
m57
m57
%endmacro
%macro m59 0
m58
m58
%endmacro
m59

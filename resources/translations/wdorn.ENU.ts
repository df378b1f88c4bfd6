<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>TvlApp</name>
    <message>
        <source>电话计费管理系统</source>
        <translation>Call Accounting System</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>提示</source>
        <translation>Prompt</translation>
    </message>
</context>
</TS>

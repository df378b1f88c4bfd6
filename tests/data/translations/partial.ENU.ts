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
<context>
    <name>wdorn::ConnectionSettingsDialog</name>
    <message>
        <source>不修改</source>
        <translation>unchanged</translation>
    </message>
    <message>
        <source>数据库连接设置</source>
        <translation>Database Connection Settings</translation>
    </message>
    <message>
        <source>主机或 主机:端口</source>
        <translation>host or host:port</translation>
    </message>
    <message>
        <source>TCP/IP</source>
        <translation>TCP/IP</translation>
    </message>
    <message>
        <source>本机套接字</source>
        <translation>Local socket</translation>
    </message>
    <message>
        <source>用户名和密码</source>
        <translation>User name and password</translation>
    </message>
    <message>
        <source>操作系统身份验证</source>
        <translation>Operating-system authentication</translation>
    </message>
    <message>
        <source>备用登录</source>
        <translation>Fallback login</translation>
    </message>
    <message>
        <source>服务器:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>连接方式:</source>
        <translation>Connection:</translation>
    </message>
    <message>
        <source>登录方式:</source>
        <translation>Login:</translation>
    </message>
    <message>
        <source>用户名:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密码:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>备用用户名:</source>
        <translation>Fallback user name:</translation>
    </message>
    <message>
        <source>备用密码:</source>
        <translation>Fallback password:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>连接设置未能保存：</source>
        <translation>The connection settings could not be saved: </translation>
    </message>
    <message>
        <source>密码未能保存到 %1 。</source>
        <translation>The passwords could not be saved to %1.</translation>
    </message>
</context>
</TS>

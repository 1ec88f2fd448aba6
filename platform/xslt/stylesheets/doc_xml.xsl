<?xml version="1.0" encoding="utf-8"?>
<!--
  The XHTML of an edited design page (after HTML Tidy) back to documentation
  XML. Elements the HTML stylesheet marked with data-tag become that element
  again, with the attributes kept as data-a-NAME; texts the page added
  (data-role) are dropped; markup typed in the editor is mapped to the nearest
  documentation tag, and anything else keeps only its content.

  Input: the whole page (its data-doc region is read), a fragment, or a body
  marked summary='true', which gives one summary element.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="utf-8" omit-xml-declaration="yes" indent="no"/>

  <xsl:variable name="lower" select="'abcdefghijklmnopqrstuvwxyz'"/>
  <xsl:variable name="upper" select="'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"/>

  <xsl:template match="/">
    <xsl:variable name="region" select="//*[@data-doc = 'true']"/>
    <xsl:variable name="body" select="//*[local-name() = 'body']"/>
    <xsl:choose>
      <xsl:when test="$body/@summary = 'true'">
        <xsl:variable name="marked" select="$body//*[@data-tag = 'summary']"/>
        <xsl:choose>
          <xsl:when test="$marked"><xsl:apply-templates select="$marked[1]"/></xsl:when>
          <xsl:otherwise><summary><xsl:apply-templates select="$body/node()"/></summary></xsl:otherwise>
        </xsl:choose>
      </xsl:when>
      <xsl:when test="$region"><xsl:apply-templates select="$region[1]/node()"/></xsl:when>
      <xsl:when test="$body"><xsl:apply-templates select="$body/node()"/></xsl:when>
      <xsl:otherwise><xsl:apply-templates/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- One template for every element, its cases in the order of their
       weight: a match pattern with a predicate makes the processor count
       each element's preceding siblings, which many paragraphs turn
       quadratic. -->
  <xsl:template match="*">
    <xsl:choose>
      <xsl:when test="@data-spare"><xsl:call-template name="spare"/></xsl:when>
      <xsl:when test="@data-tag"><xsl:call-template name="tagged"/></xsl:when>
      <!-- Added by the page. -->
      <xsl:when test="@data-role = 'label' or local-name() = 'script' or local-name() = 'style'
                      or local-name() = 'head'"/>
      <xsl:otherwise><xsl:call-template name="typed"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The empty last row of the exceptions or see-also table, once the user
       filled it: a new entry whose cref is the reference link's title, or
       the text typed. Left empty, nothing. -->
  <xsl:template name="spare">
    <xsl:variable name="link" select=".//*[local-name() = 'a' and @class = 'seecref'][1]"/>
    <xsl:variable name="cref">
      <xsl:choose>
        <xsl:when test="$link"><xsl:value-of select="normalize-space($link/@title)"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="normalize-space(.)"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:if test="string($cref) != '' and (@data-spare = 'exception' or @data-spare = 'seealso')">
      <xsl:element name="{@data-spare}">
        <xsl:attribute name="cref"><xsl:value-of select="$cref"/></xsl:attribute>
      </xsl:element>
    </xsl:if>
  </xsl:template>

  <!-- A documentation element as the page marked it. -->
  <xsl:template name="tagged">
    <xsl:element name="{@data-tag}">
      <xsl:for-each select="@*[starts-with(local-name(), 'data-a-')]">
        <xsl:attribute name="{substring-after(local-name(), 'data-a-')}"><xsl:value-of select="."/></xsl:attribute>
      </xsl:for-each>
      <xsl:choose>
        <!-- Link texts, parameter names and the like come from the page. -->
        <xsl:when test="@data-empty = 'true' and (@data-tag = 'see' or @data-tag = 'seealso'
                        or @data-tag = 'paramref' or @data-tag = 'typeparamref' or normalize-space(.) = '')"/>
        <xsl:when test="(@data-tag = 'see' or @data-tag = 'seealso') and (@data-a-cref or @data-a-langword)">
          <xsl:value-of select="normalize-space(.)"/>
        </xsl:when>
        <xsl:when test="(@data-tag = 'see' or @data-tag = 'seealso') and @data-a-href">
          <xsl:apply-templates select="*[local-name() = 'a']/node()"/>
        </xsl:when>
        <xsl:when test="@data-tag = 'paramref' or @data-tag = 'typeparamref'"/>
        <xsl:otherwise><xsl:apply-templates/></xsl:otherwise>
      </xsl:choose>
    </xsl:element>
  </xsl:template>

  <!-- Markup typed in the editor. -->
  <xsl:template name="typed">
    <xsl:variable name="name" select="translate(local-name(), $upper, $lower)"/>
    <xsl:choose>
      <xsl:when test="$name = 'b' or $name = 'strong'"><b><xsl:apply-templates/></b></xsl:when>
      <xsl:when test="$name = 'i' or $name = 'em'"><i><xsl:apply-templates/></i></xsl:when>
      <xsl:when test="$name = 'u'"><u><xsl:apply-templates/></u></xsl:when>
      <xsl:when test="$name = 'br'"><br/></xsl:when>
      <xsl:when test="$name = 'p'"><para><xsl:apply-templates/></para></xsl:when>
      <xsl:when test="$name = 'code' or $name = 'tt'"><c><xsl:apply-templates/></c></xsl:when>
      <xsl:when test="$name = 'pre'"><code><xsl:apply-templates/></code></xsl:when>
      <xsl:when test="$name = 'ul'"><list type="bullet"><xsl:apply-templates/></list></xsl:when>
      <xsl:when test="$name = 'ol'"><list type="number"><xsl:apply-templates/></list></xsl:when>
      <xsl:when test="$name = 'li'"><item><xsl:apply-templates/></item></xsl:when>
      <xsl:when test="$name = 'img'"><img src="{@src}"/></xsl:when>
      <!-- Links the editor inserted: a reference keeps no text when its text
           is the one the reference gives. -->
      <xsl:when test="$name = 'a' and @class = 'seecref' and @title">
        <see cref="{@title}">
          <xsl:variable name="derived">
            <xsl:choose>
              <xsl:when test="contains(@title, '|')"><xsl:value-of select="substring-after(@title, '|')"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="@title"/></xsl:otherwise>
            </xsl:choose>
          </xsl:variable>
          <xsl:if test="normalize-space(.) != translate($derived, '{}', '&lt;&gt;')">
            <xsl:value-of select="normalize-space(.)"/>
          </xsl:if>
        </see>
      </xsl:when>
      <xsl:when test="$name = 'a' and @class = 'seelangword' and @title"><see langword="{@title}"/></xsl:when>
      <xsl:when test="$name = 'a' and @data-cref and starts-with(@href, &quot;javascript:external.Navigate('&quot;)">
        <see cref="{@data-cref}">
          <xsl:value-of select="normalize-space(.)"/>
        </see>
      </xsl:when>
      <xsl:when test="$name = 'a' and starts-with(@href, &quot;javascript:external.Navigate('&quot;)">
        <see cref="{substring-before(substring-after(@href, &quot;Navigate('&quot;), &quot;')&quot;)}">
          <xsl:value-of select="normalize-space(.)"/>
        </see>
      </xsl:when>
      <xsl:when test="$name = 'a' and @href"><a href="{@href}"><xsl:apply-templates/></a></xsl:when>
      <xsl:otherwise><xsl:apply-templates/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="text()"><xsl:value-of select="."/></xsl:template>
  <xsl:template match="comment() | processing-instruction()"/>

</xsl:stylesheet>
